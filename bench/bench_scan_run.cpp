// The scan run against the Flask double of the AI service, answering at once, over 15 MB images:
// - the run's own cost per image, the service's time taken out (goal: under 20 ms), and the store's
//   durable syncs per image;
// - the same images stored the way the run used to store them (the scan record saved again and one
//   commit per image), against the run's one transaction per scan, in the same process;
// - the longest stall of the event loop while a run of 200 images goes (goal: under 16 ms).
// The service's time is measured apart, with the same requests sent straight to the double. Syncs are
// the store's xSync calls, counted by a pass-through layer over SQLite's own file layer; each may
// flush a file and its folder.

#include "Controllers/MainController.h"
#include "Utils/tst_helpers_fixtures.h"
#include "bench_images.h"
#include "entities/Image.h"
#include "entities/ScanImageItem.h"
#include "services/AIServiceHost.h"
#include "services/BoundedFileRead.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/StoreSession.h"
#include "services/ai_services.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

using namespace std::chrono_literals;
using support::await;

namespace {

constexpr qint64 imageSize = 15'000'000;

// Counts xSync calls of every file the store opens; everything else goes to the default layer as is.
namespace sync_count {

std::atomic<qint64> syncs{0};
sqlite3_vfs* underlying = nullptr;
sqlite3_vfs counting;

// The file's own methods with xSync counted; `methods` first, so a file's pMethods leads back here.
struct CountedMethods {
    sqlite3_io_methods methods;
    const sqlite3_io_methods* real;
};

int countedSync(sqlite3_file* file, int flags) {
    ++syncs;
    const auto* counted = reinterpret_cast<const CountedMethods*>(file->pMethods);
    return counted->real->xSync(file, flags);
}

const sqlite3_io_methods* countedFor(const sqlite3_io_methods* real) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<CountedMethods>> made; // kept for the process's life
    std::lock_guard lock(mutex);
    for (const auto& counted : made) {
        if (counted->real == real) {
            return &counted->methods;
        }
    }
    made.push_back(std::make_unique<CountedMethods>(CountedMethods{*real, real}));
    made.back()->methods.xSync = countedSync;
    return &made.back()->methods;
}

int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = underlying->xOpen(underlying, name, file, flags, outFlags);
    if (rc == SQLITE_OK && file->pMethods != nullptr) {
        file->pMethods = countedFor(file->pMethods);
    }
    return rc;
}

// Made the default before the store opens its file.
void install() {
    underlying = sqlite3_vfs_find(nullptr);
    counting = *underlying;
    counting.zName = "verdalis_sync_count";
    counting.xOpen = countingOpen;
    if (sqlite3_vfs_register(&counting, 1) != SQLITE_OK) {
        qFatal("cannot register the counting file layer");
    }
}

} // namespace sync_count

// Runs the event loop until the signal comes or the time is up; false on time-out.
template <class Sender, class Signal> bool waitFor(Sender* sender, Signal signal, int timeoutMs) {
    QEventLoop loop;
    bool came = false;
    QObject::connect(sender, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return came;
}

// What the run keeps of each image: one disease, a position and a date.
const support::ImageFields keptImage{
    .diseased = true, .latitude = 5.65, .longitude = -0.15, .date = QStringLiteral("2024:03:01 10:00:00")};

// The double, the store's settings pointing at it, and one run object, for the whole process.
class Rig {
public:
    Rig() {
        const QString python = ai_double::python();
        if (python.isEmpty()) {
            qFatal("no Python with Flask on this machine");
        }
        const QString sourceImage = m_sources.filePath(QStringLiteral("source.jpg"));
        fixtures::writeJpegWithTags(sourceImage,
                                    fixtures::withDate(fixtures::accraTags(), "2024:03:01 10:00:00"),
                                    bench_images::jpegOfAbout(imageSize));
        m_imageBytes = QFileInfo(sourceImage).size();
        // Many names, one file: every image of a run is the same 15 MB in the page cache.
        for (int i = 0; i < 200; ++i) {
            const QString name =
                m_sources.filePath(QStringLiteral("img-%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            if (::link(QFile::encodeName(sourceImage).constData(), QFile::encodeName(name).constData()) !=
                0) {
                qFatal("cannot link %s", qPrintable(name));
            }
            m_images.append(name);
        }
        m_double.setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")})}});
        await(ai_double::pointSettingsAt(m_store, m_double, python));
        m_controller = std::make_unique<MainController>();
        m_host = std::make_unique<AIServiceHost>(*m_controller);
        ai_double::startOnline(*m_host, m_controller->appState());
        if (!m_controller->appState().isAIServiceOnline()) {
            qFatal("the AI service double did not come online");
        }
        m_run = std::make_unique<ScanRun>(*m_controller);
    }

    ~Rig() {
        m_run.reset();
        m_host->stopStartedService();
        waitFor(m_host.get(), &AIServiceHost::processExited, 10000);
    }

    QStringList images(int count) const { return m_images.mid(0, count); }
    qint64 imageBytes() const { return m_imageBytes; }

    // One run over the images; the stored scan is removed afterwards.
    bool scan(const QStringList& images) {
        m_controller->appState().newScanName = QStringLiteral("bench");
        m_controller->updateSelectedFilesList(std::make_shared<QStringList>(images));
        const std::optional<History> stored = await(m_run->doScan());
        return stored && stored->id;
    }

    void removeStoredScans() {
        for (const History& scan : await(m_store.getAllHistory())) {
            await(m_store.deleteImagesForHistory(*scan.id));
            await(m_store.deleteScan(scan));
        }
    }

    // The same requests as the run sends, straight to the double, with the same client.
    void askServiceDirectly(const QStringList& images) {
        for (const QString& image : images) {
            const QString request = QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("imagePath"), QFileInfo(image).absoluteFilePath()}})
                    .toJson(QJsonDocument::Compact));
            const QString answer = await(postData(m_double.address(), request, 60s));
            const QString annotated = QJsonDocument::fromJson(answer.toUtf8())
                                          .object()
                                          .value(QLatin1String("imagePath"))
                                          .toString();
            if (annotated.isEmpty()) {
                qFatal("the double gave no annotated image");
            }
            m_directOutputs.append(QFileInfo(annotated).absolutePath());
        }
    }

    void removeDirectOutputs() {
        for (const QString& folder : std::as_const(m_directOutputs)) {
            QDir(folder).removeRecursively();
        }
        m_directOutputs.clear();
    }

private:
    QTemporaryDir m_sources;
    QStringList m_images;
    qint64 m_imageBytes = 0;
    ai_double::Double m_double;
    LocalDbServices m_store;
    std::unique_ptr<MainController> m_controller;
    std::unique_ptr<AIServiceHost> m_host;
    std::unique_ptr<ScanRun> m_run;
    QStringList m_directOutputs;
};

Rig* g_rig = nullptr;

double secondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

void BM_ScanRunCostPerImage(benchmark::State& state) {
    const int count = int(state.range(0));
    const QStringList images = g_rig->images(count);
    double run = 0;
    double service = 0;
    qint64 syncs = 0;
    for (auto _ : state) {
        const qint64 syncsBefore = sync_count::syncs.load();
        run += secondsOf([&] {
            if (!g_rig->scan(images)) {
                state.SkipWithError("the run failed");
            }
        });
        syncs += sync_count::syncs.load() - syncsBefore;
        service += secondsOf([&] { g_rig->askServiceDirectly(images); });
        state.PauseTiming();
        g_rig->removeDirectOutputs();
        g_rig->removeStoredScans();
        state.ResumeTiming();
    }
    const double perImage = 1000.0 / (double(state.iterations()) * count);
    state.counters["run_ms_per_image"] = run * perImage;
    state.counters["service_ms_per_image"] = service * perImage;
    state.counters["own_ms_per_image"] = (run - service) * perImage;
    state.counters["syncs_per_image"] = double(syncs) / (double(state.iterations()) * count);
    state.counters["image_MB"] = double(g_rig->imageBytes()) / 1e6;
}
BENCHMARK(BM_ScanRunCostPerImage)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Storing the kept images of one scan, as the run used to (arg 0: the scan record saved again before
// each image, then the image, each its own commit) and as it does now (arg 1: one write transaction
// for the scan and all its images, read one by one from disk inside it). Same bytes, same store.
void BM_StoreKeptImages(benchmark::State& state) {
    const bool oneTransaction = state.range(0) == 1;
    const int count = int(state.range(1));
    const QStringList images = g_rig->images(count);
    LocalDbServices store;
    double seconds = 0;
    qint64 syncs = 0;
    for (auto _ : state) {
        const qint64 syncsBefore = sync_count::syncs.load();
        seconds += secondsOf([&] {
            History scan(QStringLiteral("store"), count, 0, count, 0);
            if (oneTransaction) {
                std::shared_ptr<ObjectStore> db = await(store.openDB());
                await(db->write([images, scan](StoreSession& session) mutable {
                    scan.id = session.put(scan);
                    for (const QString& image : images) {
                        const QByteArray bytes = BoundedFileRead::read(
                            image, qint64(256) << 20, QDeadlineTimer(std::chrono::minutes(5)));
                        session.put(Image(1, *scan.id, QStringLiteral("2024:03:01 10:00:00"), false, true,
                                          false, 5.65, -0.15, bytes));
                    }
                    session.put(scan);
                }));
            } else {
                for (const QString& image : images) {
                    QFile file(image);
                    file.open(QIODevice::ReadOnly);
                    const QByteArray bytes = file.readAll();
                    scan = await(store.saveScan(scan));
                    await(store.saveScanImages(support::scanImageItem(*scan.id, bytes, keptImage)));
                }
            }
        });
        syncs += sync_count::syncs.load() - syncsBefore;
        state.PauseTiming();
        g_rig->removeStoredScans();
        state.ResumeTiming();
    }
    const double perImage = 1.0 / (double(state.iterations()) * count);
    state.counters["store_ms_per_image"] = 1000.0 * seconds * perImage;
    state.counters["syncs_per_image"] = double(syncs) * perImage;
}
BENCHMARK(BM_StoreKeptImages)
    ->ArgNames({"one_transaction", "images"})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The run's own steps for one kept image, one by one, to show where its time goes.
void BM_ScanRunStepsPerImage(benchmark::State& state) {
    const QString image = g_rig->images(1).first();
    LocalDbServices store;
    double exif = 0;
    double read = 0;
    double saveScan = 0;
    double saveImage = 0;
    double rawWrite = 0;
    for (auto _ : state) {
        exif += secondsOf([&] {
            const ImagePosition position = await(getCoordinatesOfImage(image));
            const ImageDate date = await(getDateOfImage(image));
            benchmark::DoNotOptimize(position);
            benchmark::DoNotOptimize(date);
        });
        QByteArray bytes;
        read += secondsOf([&] {
            QFile file(image);
            file.open(QIODevice::ReadOnly);
            bytes = file.readAll();
        });
        History scan(QStringLiteral("steps"), 1, 0, 1, 0);
        saveScan += secondsOf([&] { scan = await(store.saveScan(scan)); });
        saveImage += secondsOf(
            [&] { await(store.saveScanImages(support::scanImageItem(*scan.id, bytes, keptImage))); });
        // The floor for keeping the bytes safe: the same bytes written to a file and synced.
        rawWrite += secondsOf([&] {
            const QString path = QDir(LocalDbServices::dataDirectory()).filePath(QStringLiteral("raw.jpg"));
            const int fd =
                ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
                ::fdatasync(fd) != 0) {
                qFatal("raw write failed");
            }
            ::close(fd);
        });
        state.PauseTiming();
        g_rig->removeStoredScans();
        state.ResumeTiming();
    }
    const double perImage = 1000.0 / double(state.iterations());
    state.counters["raw_write_fdatasync_ms"] = rawWrite * perImage;
    state.counters["exif_ms"] = exif * perImage;
    state.counters["read_file_ms"] = read * perImage;
    state.counters["save_scan_ms"] = saveScan * perImage;
    state.counters["save_image_ms"] = saveImage * perImage;
}
BENCHMARK(BM_ScanRunStepsPerImage)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The UI thread's loop ticks every millisecond while the run goes; the longest gap is its worst stall.
void BM_EventLoopStallDuringScan(benchmark::State& state) {
    const int count = int(state.range(0));
    const QStringList images = g_rig->images(count);
    qint64 longestGapNs = 0;
    int gapsOver16ms = 0;
    int ticks = 0;
    double runSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 gap = now - last;
            longestGapNs = std::max(longestGapNs, gap);
            gapsOver16ms += gap > 16'000'000 ? 1 : 0;
            last = now;
            ++ticks;
        });
        clock.start();
        ticker.start();
        runSeconds += secondsOf([&] {
            if (!g_rig->scan(images)) {
                state.SkipWithError("the run failed");
            }
        });
        ticker.stop();
        state.PauseTiming();
        g_rig->removeStoredScans();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = double(longestGapNs) / 1e6;
    state.counters["stalls_over_16ms"] = gapsOver16ms;
    state.counters["ticks"] = ticks;
    state.counters["run_ms_per_image"] = 1000 * runSeconds / (double(state.iterations()) * count);
}
BENCHMARK(BM_EventLoopStallDuringScan)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The store on the disk under test: BENCH_DIR, else below the working directory.
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::currentPath());
    QTemporaryDir data(QDir(base).filePath(QStringLiteral("bench_scan_run-XXXXXX")));
    qputenv("VERDALIS_DATA_DIR", data.path().toUtf8());
    sync_count::install();
    benchmark::Initialize(&argc, argv);
    {
        Rig rig;
        g_rig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        g_rig = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
