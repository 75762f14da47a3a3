// Exporting a stored scan of 500 images of 5 MB each with the command line, as a user or a script
// waits for it: the whole "verdalis export" process, from start to exit, and its peak memory.
// The timing includes the 2 ms polling of its memory.
// Goals: GeoJSON, CSV and KML under 1 s; the PDF report under 10 s with memory below 400 MB.
// Baseline in the same run: "verdalis list", the program's start and one read of the store, which
// every export also pays. The PDF is measured cold (no card thumbnails kept: every picture is read
// and decoded from the stored image) and after the details view has kept its card thumbnails.

#include "bench_images.h"
#include "bench_process.h"
#include "entities/ScanImageItem.h"
#include "services/LocalDbServices.h"
#include "services/ThumbnailCache.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>


using support::await;

namespace {

constexpr int kImageCount = 500;
constexpr qint64 kImageSize = 5'000'000;

History g_scan;
QString g_outDir;

History storeScan() {
    LocalDbServices local;
    const QByteArray base = bench_images::jpegOfAbout(kImageSize);
    QRandomGenerator random(7);
    QList<ScanImageItem> items;
    qint64 abiotic = 0, diseased = 0, pest = 0, total = 0;
    for (int i = 0; i < kImageCount; ++i) {
        ScanImageItem item;
        item.isAbiotic = random.bounded(2) == 1;
        item.isDiseased = random.bounded(3) == 1;
        item.isPest = random.bounded(4) == 1;
        item.conditionsCount =
            int(item.isAbiotic) + int(item.isDiseased) + int(item.isPest) + random.bounded(2);
        abiotic += item.isAbiotic;
        diseased += item.isDiseased;
        pest += item.isPest;
        total += item.conditionsCount;
        item.latCoordinates = 5.6557 + random.bounded(0.01);
        item.longCoordinates = -0.1582 + random.bounded(0.01);
        item.imageDate = QStringLiteral("2024:03:01 10:00:00");
        items.append(item);
    }
    const History scan = await(
        local.saveScan(History(QStringLiteral("Five hundred, \"east\""), total, abiotic, diseased, pest)));
    for (int i = 0; i < kImageCount; ++i) {
        items[i].historyId = *scan.id;
        items[i].imageBytes = bench_images::withComment(base, QByteArray::number(i));
        await(local.saveScanImages(items[i]));
    }
    return scan;
}

using bench_process::ProcessRun;

ProcessRun runProgram(const QStringList& arguments) {
    QList<QByteArray> encoded;
    for (const QString& argument : arguments) {
        encoded.append(argument.toLocal8Bit());
    }
    return bench_process::runToEnd(QByteArrayLiteral(VERDALIS_BINARY_DIR "/verdalis"), encoded);
}

void measure(benchmark::State& state, const QStringList& arguments, double goalSeconds,
             double goalMegabytes) {
    double slowest = 0;
    double peak = 0;
    for (auto _ : state) {
        const ProcessRun run = runProgram(arguments);
        if (run.exitCode != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        slowest = std::max(slowest, run.seconds);
        peak = std::max(peak, run.peakMegabytes);
    }
    state.counters["slowest_s"] = slowest;
    state.counters["peak_MB"] = peak;
    if (goalSeconds > 0) {
        const bool met = slowest < goalSeconds && (goalMegabytes <= 0 || peak < goalMegabytes);
        state.SetLabel(met ? "goal met" : "goal missed");
    }
}

QStringList exportArguments(const QString& format) {
    return {QStringLiteral("export"),   QString::number(*g_scan.id),
            QStringLiteral("--format"), format,
            QStringLiteral("--output"), QDir(g_outDir).filePath(QStringLiteral("scan.") + format),
            QStringLiteral("--force")};
}

void BM_ListBaseline(benchmark::State& state) {
    measure(state, {QStringLiteral("list")}, 0, 0);
}

void BM_Export(benchmark::State& state, const char* format, double goalSeconds, double goalMegabytes) {
    measure(state, exportArguments(QString::fromLatin1(format)), goalSeconds, goalMegabytes);
}

// What the details view leaves behind: a card thumbnail kept for every image.
void BM_ExportPdfWithCardThumbnails(benchmark::State& state) {
    static bool kept = false;
    if (!kept) {
        QImage card(640, 480, QImage::Format_RGB32);
        card.fill(QColor(90, 140, 70));
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        card.save(&buffer, "JPEG", 85);
        ThumbnailCache thumbnails;
        LocalDbServices local;
        for (const Image& image : await(local.getImageSummariesForHistory(*g_scan.id))) {
            await(thumbnails.storeThumbnail(*image.id, encoded));
        }
        kept = true;
    }
    measure(state, exportArguments(QStringLiteral("pdf")), 10.0, 400.0);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::currentPath());
    QTemporaryDir data(QDir(base).filePath(QStringLiteral("bench_scan_export-XXXXXX")));
    qputenv("VERDALIS_DATA_DIR", data.path().toUtf8());
    g_outDir = data.path();
    benchmark::Initialize(&argc, argv);

    QElapsedTimer filling;
    filling.start();
    g_scan = storeScan();
    std::fprintf(stderr, "stored %d images of %lld bytes in %.1f s\n", kImageCount,
                 static_cast<long long>(kImageSize), double(filling.elapsed()) / 1000.0);

    const auto registered = [](benchmark::internal::Benchmark* benchmark, int iterations) {
        benchmark->Iterations(iterations)->Unit(benchmark::kMillisecond)->UseManualTime();
    };
    registered(benchmark::RegisterBenchmark("BM_ListBaseline", BM_ListBaseline), 5);
    registered(benchmark::RegisterBenchmark("BM_ExportGeoJson", BM_Export, "geojson", 1.0, 0.0), 5);
    registered(benchmark::RegisterBenchmark("BM_ExportCsv", BM_Export, "csv", 1.0, 0.0), 5);
    registered(benchmark::RegisterBenchmark("BM_ExportKml", BM_Export, "kml", 1.0, 0.0), 5);
    // Cold first: no card thumbnail is kept yet.
    registered(benchmark::RegisterBenchmark("BM_ExportPdfCold", BM_Export, "pdf", 10.0, 400.0), 2);
    registered(benchmark::RegisterBenchmark("BM_ExportPdfWithCardThumbnails", BM_ExportPdfWithCardThumbnails),
               2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
