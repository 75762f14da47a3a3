// Opening the details of a scan of 500 stored images of 5 MB each: the time until the first cards
// are drawn (goal: within 200 ms), until the drawn cards have their pictures, and the peak memory of
// the process (goal: under 400 MB). Cold is the first opening, before any thumbnail was made and with
// the database out of the page cache; warm opens again with the thumbnails kept in the store's table,
// or still in memory.

#include "Controllers/MainController.h"
#include "Pages/HistoryListTabView.h"
#include "Pages/history_detail_tabs/CardThumbnails.h"
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"
#include "Pages/history_detail_tabs/HistoryImageCardsList.h"
#include "bench_images.h"
#include "controls/HistoryImageCard.h"
#include "entities/ScanImageItem.h"
#include "services/LocalDbServices.h"
#include "services/StoreTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using store_test::await;

namespace {

constexpr int imageCount = 500;
constexpr qint64 imageSize = 5'000'000;

History g_scan;
QByteArray g_sampleImage;
QList<qint64> g_imageIds;
// The images whose cards were drawn on opening.
QSet<qint64> g_drawnImages;

History storeScan() {
    LocalDbServices local;
    const QByteArray base = bench_images::jpegOfAbout(imageSize);
    g_sampleImage = base;
    QRandomGenerator random(11);
    qint64 abiotic = 0;
    qint64 diseased = 0;
    qint64 pest = 0;
    QList<ScanImageItem> items;
    for (int i = 0; i < imageCount; ++i) {
        ScanImageItem item;
        item.isAbiotic = random.bounded(2) == 1;
        item.isDiseased = random.bounded(2) == 1;
        item.isPest = !item.isAbiotic && !item.isDiseased ? true : random.bounded(2) == 1;
        item.conditionsCount =
            int(item.isAbiotic) + int(item.isDiseased) + int(item.isPest) + random.bounded(3);
        abiotic += item.isAbiotic;
        diseased += item.isDiseased;
        pest += item.isPest;
        item.latCoordinates = 5.6557 + random.bounded(0.02);
        item.longCoordinates = -0.1582 + random.bounded(0.02);
        item.imageDate = QStringLiteral("2024:03:01 10:00:00");
        items.append(item);
    }
    const History scan = await(local.saveScan(
        History(QStringLiteral("Five hundred"), abiotic + diseased + pest, abiotic, diseased, pest)));
    for (int i = 0; i < imageCount; ++i) {
        items[i].historyId = *scan.id;
        // Distinct bytes per image, all decoding to the same picture.
        items[i].imageBytes = bench_images::withComment(base, QByteArray::number(i));
        await(local.saveScanImages(items[i]));
    }
    for (const Image& image : await(local.getImageSummariesForHistory(*scan.id))) {
        g_imageIds.append(*image.id);
    }
    return scan;
}

qint64 statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Starts the peak-memory mark afresh at the current size (Linux 4.0 and later).
bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Writes the database out and drops it from the page cache, as after a restart.
void dropDatabaseFromPageCache() {
    QDir data(LocalDbServices::dataDirectory());
    for (const QString& name : data.entryList(QDir::Files)) {
        const int fd = ::open(QFile::encodeName(data.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// Times every event the loop hands out: the longest one is the longest the loop could not draw a
// frame or take input, whatever the order the loop serves its queues in.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            return QApplication::notify(receiver, event);
        }
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        m_longestNs = std::max(m_longestNs, clock.nsecsElapsed());
        --m_depth;
        return handled;
    }

    // The longest event since the last call.
    double takeLongestEventMs() {
        const double longest = double(m_longestNs) / 1e6;
        m_longestNs = 0;
        return longest;
    }

private:
    int m_depth = 0;
    qint64 m_longestNs = 0;
};

struct Opening {
    double firstCardsMs = -1;
    double picturesMs = -1;
    double allCardsMs = -1;
    double longestStallMs = 0;
    double longestEventMs = 0;
};

// Opens the details as the History page does and runs the loop until the drawn cards have pictures
// and every card is made.
Opening openDetails(MainController& controller) {
    Opening result;
    QElapsedTimer clock;
    QEventLoop loop;
    QSet<HistoryImageCard*> drawn;
    bool allBuilt = false;
    const auto finishIfDone = [&] {
        if (result.picturesMs < 0 && !drawn.isEmpty()) {
            bool allPictures = true;
            for (const HistoryImageCard* card : std::as_const(drawn)) {
                allPictures = allPictures && card->hasPicture();
            }
            if (allPictures) {
                result.picturesMs = double(clock.nsecsElapsed()) / 1e6;
            }
        }
        if (result.picturesMs >= 0 && allBuilt) {
            loop.quit();
        }
    };
    clock.start();
    controller.updateSelectedHistory(g_scan);
    auto view = std::make_unique<HistoryListTabView>(controller);
    HistoryImageCardsList* list = view->page(0)->cardsList();
    bool watching = false;
    QObject::connect(list, &HistoryImageCardsList::built, &loop, [&] {
        if (watching || list->cards().isEmpty()) {
            return;
        }
        watching = true;
        // The list's own handlers were connected first, so a picture in memory is set by now.
        for (HistoryImageCard* card : list->cards()) {
            QObject::connect(card, &HistoryImageCard::shown, &loop, [&, card] {
                if (result.firstCardsMs < 0) {
                    result.firstCardsMs = double(clock.nsecsElapsed()) / 1e6;
                }
                drawn.insert(card);
                g_drawnImages.insert(*card->image().id);
                finishIfDone();
            });
        }
    });
    QObject::connect(&CardThumbnails::shared(), &CardThumbnails::thumbnailReady, &loop, finishIfDone);
    // Ticks every millisecond: the longest gap between ticks is the loop's worst stall.
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    qint64 lastTick = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick > 0) {
            result.longestStallMs = std::max(result.longestStallMs, double(now - lastTick) / 1e6);
        }
        lastTick = now;
        if (!allBuilt && list->cards().size() == imageCount) {
            allBuilt = true;
            result.allCardsMs = double(clock.nsecsElapsed()) / 1e6;
        }
        finishIfDone();
    });
    poll.start(1);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    view->resize(1200, 700);
    view->show();
    static_cast<TimedApplication*>(qApp)->takeLongestEventMs();
    loop.exec();
    result.longestEventMs = static_cast<TimedApplication*>(qApp)->takeLongestEventMs();
    return result;
}

void report(benchmark::State& state, const QList<Opening>& openings) {
    Opening sum{0, 0, 0, 0, 0};
    for (const Opening& opening : openings) {
        sum.firstCardsMs += opening.firstCardsMs;
        sum.picturesMs += opening.picturesMs;
        sum.allCardsMs += opening.allCardsMs;
        sum.longestStallMs = std::max(sum.longestStallMs, opening.longestStallMs);
        sum.longestEventMs = std::max(sum.longestEventMs, opening.longestEventMs);
        if (opening.firstCardsMs < 0 || opening.picturesMs < 0 || opening.allCardsMs < 0) {
            state.SkipWithError("the details did not finish opening");
        }
    }
    const double n = double(openings.size());
    state.counters["first_cards_ms"] = sum.firstCardsMs / n;
    state.counters["pictures_ms"] = sum.picturesMs / n;
    state.counters["all_cards_ms"] = sum.allCardsMs / n;
    state.counters["longest_stall_ms"] = sum.longestStallMs;
    state.counters["longest_event_ms"] = sum.longestEventMs;
    state.counters["peak_MB"] = double(statusKilobytes("VmHWM:")) / 1024.0;
    state.counters["rss_MB"] = double(statusKilobytes("VmRSS:")) / 1024.0;
}

std::unique_ptr<MainController> g_controller;

void BM_OpenDetailsCold(benchmark::State& state) {
    QList<Opening> openings;
    for (auto _ : state) {
        openings.append(openDetails(*g_controller));
    }
    state.counters["thumbnails_made"] = CardThumbnails::shared().thumbnailsMade();
    state.counters["cards_drawn"] = double(g_drawnImages.size());
    report(state, openings);
}

// Fills the in-memory thumbnails with other images, so the next opening reads the stored ones.
void evictFirstThumbnails() {
    QEventLoop loop;
    QSet<qint64> waiting;
    QObject::connect(&CardThumbnails::shared(), &CardThumbnails::thumbnailReady, &loop, [&](qint64 id) {
        waiting.remove(id);
        if (waiting.isEmpty()) {
            loop.quit();
        }
    });
    int asked = 0;
    for (qint64 id : std::as_const(g_imageIds)) {
        if (asked == 60) {
            break;
        }
        if (g_drawnImages.contains(id)) {
            continue;
        }
        ++asked;
        if (!CardThumbnails::shared().thumbnail(id)) {
            waiting.insert(id);
        }
    }
    if (!waiting.isEmpty()) {
        loop.exec();
    }
}

void BM_OpenDetailsWarmStoredThumbnails(benchmark::State& state) {
    QList<Opening> openings;
    for (auto _ : state) {
        state.PauseTiming();
        evictFirstThumbnails();
        state.ResumeTiming();
        openings.append(openDetails(*g_controller));
    }
    report(state, openings);
}

void BM_OpenDetailsWarmInMemory(benchmark::State& state) {
    QList<Opening> openings;
    for (auto _ : state) {
        openings.append(openDetails(*g_controller));
    }
    report(state, openings);
}

// What making one card thumbnail costs on the thread pool, the image already in memory.
void BM_DecodeOneThumbnail(benchmark::State& state) {
    QSize full;
    for (auto _ : state) {
        const QImage image = CardThumbnails::decodeFitting(g_sampleImage, CardThumbnails::kThumbnailSize);
        full = image.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    QBuffer buffer(&g_sampleImage);
    QImageReader reader(&buffer);
    state.counters["image_width"] = reader.size().width();
    state.counters["image_height"] = reader.size().height();
    state.counters["image_MB"] = double(g_sampleImage.size()) / 1e6;
    state.counters["thumbnail_width"] = full.width();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No tiles: the map asks a closed port and draws without them.
    qputenv("VERDALIS_MAPBOX_ENDPOINT", "http://127.0.0.1:9");
    qputenv("VERDALIS_GOOGLE_TILE_ENDPOINT", "http://127.0.0.1:9");
    TimedApplication application(argc, argv);
    // The store on the disk under test: BENCH_DIR, else below the working directory.
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::currentPath());
    QTemporaryDir data(QDir(base).filePath(QStringLiteral("bench_history_details-XXXXXX")));
    qputenv("VERDALIS_DATA_DIR", data.path().toUtf8());
    benchmark::Initialize(&argc, argv);

    QElapsedTimer filling;
    filling.start();
    g_scan = storeScan();
    std::fprintf(stderr, "stored %d images of %lld bytes in %.1f s\n", imageCount,
                 static_cast<long long>(imageSize), double(filling.elapsed()) / 1000.0);
    g_controller = std::make_unique<MainController>();
    dropDatabaseFromPageCache();
    if (!resetPeakMemory()) {
        std::fprintf(stderr, "the peak memory mark cannot be reset: peak_MB includes filling the store\n");
    }
    std::fprintf(stderr, "memory before opening: %lld kB resident\n",
                 static_cast<long long>(statusKilobytes("VmRSS:")));

    // In this order: the cold opening must come first.
    benchmark::RegisterBenchmark("BM_OpenDetailsCold", BM_OpenDetailsCold)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_OpenDetailsWarmStoredThumbnails", BM_OpenDetailsWarmStoredThumbnails)
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_OpenDetailsWarmInMemory", BM_OpenDetailsWarmInMemory)
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_DecodeOneThumbnail", BM_DecodeOneThumbnail)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_controller.reset();
    return 0;
}
