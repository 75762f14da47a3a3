// What keeping the service's detections costs when a scan is stored: the kept images of a 500-image
// scan, 20 detections each (the reference service's element form: name, confidence, box), stored the
// way the scan run stores them (one write transaction; each annotated file read from disk inside it),
// against the same images stored without their detections, in the same process and store.
// Goal: the detections add under 5% to the storing time. The images are small drone-like JPEGs
// (about 1 MB), which makes the share of the detections larger than real 5-15 MB images would.

#include "Utils/condition_elements.h"
#include "bench_images.h"
#include "entities/Image.h"
#include "services/BoundedFileRead.h"
#include "services/FindingsStore.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using support::await;

namespace {

constexpr int imageCount = 500;
constexpr int detectionsPerImage = 20;
constexpr qint64 imageSize = 1'000'000;

struct Inputs {
    QTemporaryDir folder;
    QStringList files;
    QList<Detection> detections;

    Inputs() {
        const QByteArray bytes = bench_images::jpegOfAbout(imageSize);
        for (int i = 0; i < imageCount; ++i) {
            // Each file differs, as every drone image does, so nothing is shared on the way.
            QByteArray unique = bytes;
            unique.append(QByteArray::number(i));
            const QString path = folder.filePath(QStringLiteral("annotated-%1.jpg").arg(i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(unique) != unique.size()) {
                qFatal("cannot write the bench images");
            }
            files.append(path);
        }
        QJsonArray elements;
        for (int i = 0; i < detectionsPerImage; ++i) {
            elements.append(QJsonObject{
                {QStringLiteral("name"), i % 2 == 0 ? QStringLiteral("abiotic") : QStringLiteral("disease")},
                {QStringLiteral("confidence"), 0.35 + i * 0.03},
                {QStringLiteral("box"), QJsonObject{{QStringLiteral("x"), 10 * i},
                                                    {QStringLiteral("y"), 7 * i},
                                                    {QStringLiteral("width"), 80},
                                                    {QStringLiteral("height"), 77}}}});
        }
        detections = detectionsFromConditions(elements);
    }
};

Inputs* g_inputs = nullptr;

// Stores one scan of all the images in one transaction, as the scan run does; returns the seconds, and
// adds the time spent writing detections inside it to `inner`.
double storeScan(bool withDetections, double* inner = nullptr) {
    LocalDbServices store;
    std::shared_ptr<ObjectStore> db = await(store.openDB());
    const QStringList files = g_inputs->files;
    const QList<Detection> detections = g_inputs->detections;
    QElapsedTimer clock;
    clock.start();
    auto detectionNs = std::make_shared<qint64>(0);
    await(db->write([files, detections, withDetections, detectionNs](StoreSession& session) {
        History scan(QStringLiteral("bench"), imageCount, imageCount, 0, 0);
        scan.id = session.put(scan);
        for (const QString& file : files) {
            const QByteArray bytes =
                BoundedFileRead::read(file, qint64(256) << 20, QDeadlineTimer(std::chrono::minutes(5)));
            const qint64 id = session.put(Image(detectionsPerImage, *scan.id, QStringLiteral("NA"), true,
                                                true, false, 5.65, -0.15, bytes));
            if (withDetections) {
                QElapsedTimer part;
                part.start();
                FindingsStore::putDetections(session, id, detections);
                *detectionNs += part.nsecsElapsed();
            }
        }
        session.put(scan);
    }));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (inner) {
        *inner += double(*detectionNs) / 1e9;
    }
    await(db->write([](StoreSession& session) {
        session.deleteAll<History>();
        session.deleteAll<Image>();
    }));
    return seconds;
}

// Both forms alternate within each iteration, and which goes first alternates too, so drift of the
// disk or the machine hits both alike. The writing of the detections is also timed on its own inside
// the transaction: on a shared disk the two totals can differ by more than it costs.
void BM_StoreScanWithDetections(benchmark::State& state) {
    double without = 0;
    double with = 0;
    double inner = 0;
    bool withFirst = false;
    for (auto _ : state) {
        if (withFirst) {
            with += storeScan(true, &inner);
            without += storeScan(false);
        } else {
            without += storeScan(false);
            with += storeScan(true, &inner);
        }
        withFirst = !withFirst;
    }
    const double iterations = double(state.iterations());
    state.counters["store_ms_without_detections"] = 1000 * without / iterations;
    state.counters["store_ms_with_detections"] = 1000 * with / iterations;
    state.counters["added_percent"] = 100 * (with - without) / without;
    state.counters["detections_ms"] = 1000 * inner / iterations;
    state.counters["detections_percent_of_store"] = 100 * inner / without;
    state.counters["images"] = imageCount;
    state.counters["detections_per_image"] = detectionsPerImage;
}
BENCHMARK(BM_StoreScanWithDetections)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The store on the disk under test: BENCH_DIR, else below the working directory.
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::currentPath());
    QTemporaryDir data(QDir(base).filePath(QStringLiteral("bench_detections_store-XXXXXX")));
    qputenv("VERDALIS_DATA_DIR", data.path().toUtf8());
    benchmark::Initialize(&argc, argv);
    {
        Inputs inputs;
        g_inputs = &inputs;
        // One scan first, so that the file's pages exist before either form is timed.
        storeScan(true);
        benchmark::RunSpecifiedBenchmarks();
        g_inputs = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
