// Saving 5 MB image records against writing the same bytes to a file with fdatasync, measured
// side by side, and reading one scan's image records back.

#include "services/LocalDbServices.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using support::await;

namespace {

// 5,242,880 bytes, a multiple of four as randomBytes needs; it fills whole 32-bit numbers and
// would leave up to three trailing bytes unset.
constexpr int imageSize = 5 * 1024 * 1024;
constexpr int imagesPerScan = 10;

// The fixed seed gives the same bytes on every call, so runs and benchmarks work on equal data.
QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

ScanImageItem imageItem(qint64 historyId, const QByteArray& bytes) {
    return support::scanImageItem(historyId, bytes,
                                  {.conditions = 3,
                                   .abiotic = true,
                                   .pest = true,
                                   .latitude = 11.9,
                                   .longitude = 79.8,
                                   .date = QStringLiteral("2024:03:01 10:00:00")});
}

// Set in main before the benchmarks run. The raw files go to the same folder as the store's data,
// so both are measured on one disk.
QString g_directory;

// The baseline for a durable save: fdatasync returns once the data has been handed to the device,
// whereas write alone may end in the page cache. A short write counts as a failure and is not
// continued.
void writeFileWithSync(const QString& path, const QByteArray& bytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        ::fdatasync(fd) != 0) {
        qFatal("raw write to %s failed", qPrintable(path));
    }
    ::close(fd);
}

// Uses the steady clock, so a change of the system time cannot distort a measurement.
double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration writes one new file and saves one image record, alternately timed.
void BM_SaveImageRecordVsRawFileWrite(benchmark::State& state) {
    LocalDbServices db;
    const QByteArray bytes = randomBytes(imageSize);
    // Saved first because the image records need the scan's id.
    const History scan = await(db.saveScan(History(QStringLiteral("bench"), 0, 0, 0, 0)));
    double raw = 0;
    double store = 0;
    int file = 0;
    // Both writes happen in every iteration, so a slow phase of the disk affects both sums and the
    // ratio stays meaningful.
    for (auto _ : state) {
        const QString path = QDir(g_directory).filePath(QStringLiteral("raw-%1.jpg").arg(file++));
        raw += secondsOf([&] { writeFileWithSync(path, bytes); });
        store += secondsOf([&] { await(db.saveScanImages(imageItem(*scan.id, bytes))); });
        // Removing the raw file is not timed. The saved records stay until deleteImages at the
        // end, so the store grows during the run.
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    const auto iterations = double(state.iterations());
    // With 2 s raw and 3 s store over 100 iterations, these give 20 ms, 30 ms and a ratio of 1.5.
    state.counters["raw_ms"] = 1000 * raw / iterations;
    state.counters["store_ms"] = 1000 * store / iterations;
    state.counters["ratio"] = store / raw;
    state.counters["store_MBps"] = double(imageSize) * iterations / store / 1e6;
    // Doubled because each iteration writes the image twice, once to the file and once to the
    // store.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * imageSize);
    await(db.deleteImages());
}
// Real time is used because a thread waiting for the disk uses little CPU time.
BENCHMARK(BM_SaveImageRecordVsRawFileWrite)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void BM_ReadOneScanImages(benchmark::State& state) {
    LocalDbServices db;
    const QByteArray bytes = randomBytes(imageSize);
    const History scan = await(db.saveScan(History(QStringLiteral("read"), 0, 0, 0, 0)));
    // Fills the scan before the timed loop, so only reading is measured.
    for (int i = 0; i < imagesPerScan; ++i) {
        await(db.saveScanImages(imageItem(*scan.id, bytes)));
    }
    for (auto _ : state) {
        const QList<Image> images = await(db.getImagesForHistory(*scan.id));
        // Checks the number of records and the first one's size, so that a read returning too
        // little does not pass as a fast one.
        if (images.size() != imagesPerScan || images.first().scanImage.size() != imageSize) {
            state.SkipWithError("wrong images read");
        }
        benchmark::DoNotOptimize(images);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * imagesPerScan * imageSize);
    state.counters["images"] = imagesPerScan;
    // Removes the records, as the library may call this function several times while it settles
    // the number of iterations.
    await(db.deleteImages());
}
BENCHMARK(BM_ReadOneScanImages)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the lists and the map read: the same scan's records without their bytes.
void BM_ReadOneScanImageSummaries(benchmark::State& state) {
    // Same setup as BM_ReadOneScanImages, ten images of 5 MiB, so the difference between the two
    // results is the cost of loading the bytes.
    LocalDbServices db;
    const QByteArray bytes = randomBytes(imageSize);
    const History scan = await(db.saveScan(History(QStringLiteral("summaries"), 0, 0, 0, 0)));
    for (int i = 0; i < imagesPerScan; ++i) {
        await(db.saveScanImages(imageItem(*scan.id, bytes)));
    }
    for (auto _ : state) {
        const QList<Image> images = await(db.getImageSummariesForHistory(*scan.id));
        benchmark::DoNotOptimize(images);
    }
    await(db.deleteImages());
}
BENCHMARK(BM_ReadOneScanImageSummaries)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // On the disk under test: BENCH_DIR, else below the working directory.
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::currentPath());
    // Qt replaces the X's with random characters, so each run gets a new folder, which is removed
    // when dir goes out of scope at the end of main.
    QTemporaryDir dir(QDir(base).filePath(QStringLiteral("bench_store-XXXXXX")));
    g_directory = dir.path();
    // Must come before the benchmarks, which create their LocalDbServices themselves.
    qputenv("VERDALIS_DATA_DIR", g_directory.toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
