// Reading an image's GPS position and date from a 15 MB JPEG against reading the whole file twice,
// measured side by side with the file in the page cache (goal: the metadata read at least 50 times
// cheaper).

#include "Utils/helpers.h"
#include "Utils/tst_helpers_fixtures.h"
#include "bench_images.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <optional>

namespace {

QString g_image;

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot open %s", qPrintable(path));
    }
    return file.readAll();
}

// What a scan run does per image: the position and the date, each read from the file's header.
void readPositionAndDate(const QString& path, benchmark::State& state) {
    const ImagePosition position = positionFromExifTags(readExifTags(path));
    const ImageDate date = dateFromExifTags(readExifTags(path));
    if (position.size() != 2 || date.isEmpty()) {
        state.SkipWithError("position or date missing");
    }
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(date);
}

void BM_PositionAndDateVsTwoWholeReads(benchmark::State& state) {
    // Both start from the page cache.
    benchmark::DoNotOptimize(readAll(g_image));
    double metadata = 0;
    double whole = 0;
    for (auto _ : state) {
        metadata += secondsOf([&] { readPositionAndDate(g_image, state); });
        whole += secondsOf([&] {
            QByteArray first = readAll(g_image);
            QByteArray second = readAll(g_image);
            benchmark::DoNotOptimize(first.constData());
            benchmark::DoNotOptimize(second.constData());
        });
    }
    const auto iterations = double(state.iterations());
    state.counters["metadata_us"] = 1e6 * metadata / iterations;
    state.counters["two_reads_us"] = 1e6 * whole / iterations;
    state.counters["ratio"] = whole / metadata;
    state.counters["file_MB"] = double(QFileInfo(g_image).size()) / 1e6;
}
BENCHMARK(BM_PositionAndDateVsTwoWholeReads)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

QCoro::Task<void> readOnPool(QString path, std::optional<bool>* ok, QEventLoop* loop) {
    const ImagePosition position = co_await getCoordinatesOfImage(path);
    const ImageDate date = co_await getDateOfImage(path);
    ok->emplace(position.size() == 2 && !date.isEmpty());
    loop->quit();
}

// The same two reads as the scan run awaits them, on the thread pool.
void BM_PositionAndDateCoroutines(benchmark::State& state) {
    for (auto _ : state) {
        QEventLoop loop;
        std::optional<bool> ok;
        auto reading = readOnPool(g_image, &ok, &loop);
        if (!ok) {
            loop.exec();
        }
        if (!*ok) {
            state.SkipWithError("position or date missing");
        }
    }
}
BENCHMARK(BM_PositionAndDateCoroutines)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_image = QDir(dir.path()).filePath(QStringLiteral("drone.jpg"));
    fixtures::writeJpegWithTags(g_image, fixtures::withDate(fixtures::accraTags(), "2024:03:01 10:00:00"),
                                bench_images::jpegOfAbout(15'000'000));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
