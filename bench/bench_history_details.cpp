// Opening the details of a scan of 500 stored images of 5 MB each: the time until the first cards
// are drawn with their placeholders (goal: within 200 ms), until the first of them shows its decoded
// picture, until every drawn card has its picture, and the peak memory of the process (goal: under
// 400 MB). Cold is the first opening, before any thumbnail was made and with the database out of the
// page cache; warm opens again with the thumbnails kept in the store's table, or still in memory.
// The baselines, in the same run, do only what those pictures cannot do without: read the records,
// then the drawn images' bytes (cold) or their kept thumbnails (warm), and decode them.
//
// Then the same scan is opened twenty times on the History screen, as a user goes back and forth,
// each time scrolling through its first cards: resident memory after the last opening against the
// first shows what the screens keep.

#include "Controllers/MainController.h"
#include "Layouts/HistoryLayout.h"
#include "Pages/HistoryListTabView.h"
#include "Pages/history_detail_tabs/CardThumbnails.h"
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"
#include "Pages/history_detail_tabs/HistoryImageCardsList.h"
#include "bench_images.h"
#include "controls/HistoryImageCard.h"
#include "entities/ScanImageItem.h"
#include "platform/core/LargeBufferRelease.h"
#include "services/LocalDbServices.h"
#include "services/ThumbnailCache.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

using support::await;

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
    QList<support::ImageFields> items;
    for (int i = 0; i < imageCount; ++i) {
        support::ImageFields item;
        item.abiotic = random.bounded(2) == 1;
        item.diseased = random.bounded(2) == 1;
        item.pest = !item.abiotic && !item.diseased ? true : random.bounded(2) == 1;
        item.conditions = int(item.abiotic) + int(item.diseased) + int(item.pest) + random.bounded(3);
        abiotic += item.abiotic;
        diseased += item.diseased;
        pest += item.pest;
        item.latitude = 5.6557 + random.bounded(0.02);
        item.longitude = -0.1582 + random.bounded(0.02);
        item.date = QStringLiteral("2024:03:01 10:00:00");
        items.append(item);
    }
    const History scan = await(local.saveScan(
        History(QStringLiteral("Five hundred"), abiotic + diseased + pest, abiotic, diseased, pest)));
    for (int i = 0; i < imageCount; ++i) {
        // Distinct bytes per image, all decoding to the same picture.
        await(local.saveScanImages(support::scanImageItem(
            *scan.id, bench_images::withComment(base, QByteArray::number(i)), items[i])));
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
    // The first cards drawn, with placeholders.
    double firstCardsMs = -1;
    // The first drawn card showing its decoded picture.
    double firstPicturesMs = -1;
    // Every drawn card showing its picture.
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
            bool anyPicture = false;
            for (const HistoryImageCard* card : std::as_const(drawn)) {
                allPictures = allPictures && card->hasPicture();
                anyPicture = anyPicture || card->hasPicture();
            }
            if (anyPicture && result.firstPicturesMs < 0) {
                result.firstPicturesMs = double(clock.nsecsElapsed()) / 1e6;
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
    Opening sum{0, 0, 0, 0, 0, 0};
    for (const Opening& opening : openings) {
        sum.firstCardsMs += opening.firstCardsMs;
        sum.firstPicturesMs += opening.firstPicturesMs;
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
    state.counters["first_pictures_ms"] = sum.firstPicturesMs / n;
    state.counters["drawn_pictures_ms"] = sum.picturesMs / n;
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

struct Baseline {
    double recordsMs = 0;
    double firstPictureMs = 0;
    double allPicturesMs = 0;
};

// The least the drawn cards' pictures take, with no screen: the records read, then per drawn image
// its bytes (or its kept thumbnail) read in turn, each decoded on the pool as soon as it is read.
Baseline readAndDecodeDrawn(bool fromThumbnails) {
    LocalDbServices local;
    ThumbnailCache thumbnails;
    Baseline result;
    QElapsedTimer clock;
    clock.start();
    const QList<Image> records = await(local.getImageSummariesForHistory(*g_scan.id));
    benchmark::DoNotOptimize(records.size());
    result.recordsMs = double(clock.nsecsElapsed()) / 1e6;
    QList<QFuture<qint64>> decodings;
    for (qint64 id : std::as_const(g_drawnImages)) {
        QByteArray bytes = fromThumbnails ? await(thumbnails.thumbnail(id)).value_or(QByteArray())
                                          : await(local.getImageBytes(id));
        decodings.append(QtConcurrent::run([&clock, fromThumbnails, bytes = std::move(bytes)] {
            QImage image;
            if (fromThumbnails) {
                image.loadFromData(bytes);
            } else {
                image = CardThumbnails::decodeFitting(bytes, CardThumbnails::kThumbnailSize);
            }
            benchmark::DoNotOptimize(image.constBits());
            return image.isNull() ? qint64(-1) : clock.nsecsElapsed();
        }));
    }
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = 0;
    for (QFuture<qint64>& decoding : decodings) {
        const qint64 done = decoding.result();
        if (done < 0) {
            return {-1, -1, -1};
        }
        first = std::min(first, done);
        last = std::max(last, done);
    }
    result.firstPictureMs = double(first) / 1e6;
    result.allPicturesMs = double(last) / 1e6;
    return result;
}

void reportBaseline(benchmark::State& state, const QList<Baseline>& runs) {
    Baseline sum;
    for (const Baseline& run : runs) {
        if (run.allPicturesMs < 0 || g_drawnImages.isEmpty()) {
            state.SkipWithError("a drawn image could not be read or decoded");
        }
        sum.recordsMs += run.recordsMs;
        sum.firstPictureMs += run.firstPictureMs;
        sum.allPicturesMs += run.allPicturesMs;
    }
    const double n = double(runs.size());
    state.counters["records_ms"] = sum.recordsMs / n;
    state.counters["first_pictures_ms"] = sum.firstPictureMs / n;
    state.counters["drawn_pictures_ms"] = sum.allPicturesMs / n;
    state.counters["images"] = double(g_drawnImages.size());
}

// The cold opening's baseline: the database out of the page cache again, the full images decoded.
void BM_BaselineCold(benchmark::State& state) {
    QList<Baseline> runs;
    for (auto _ : state) {
        state.PauseTiming();
        dropDatabaseFromPageCache();
        state.ResumeTiming();
        runs.append(readAndDecodeDrawn(false));
    }
    reportBaseline(state, runs);
}

// The warm openings' baseline: the kept thumbnails read and decoded.
void BM_BaselineWarmStoredThumbnails(benchmark::State& state) {
    QList<Baseline> runs;
    for (auto _ : state) {
        runs.append(readAndDecodeDrawn(true));
    }
    reportBaseline(state, runs);
}

// Runs the loop until the condition holds (true) or a minute has passed (false).
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Every card in the pane's view shows its picture.
bool cardsOnViewHavePictures(const HistoryImageCardsList* list) {
    const QScrollArea* scroll = list->findChild<QScrollArea*>();
    const QRect view(0, scroll->verticalScrollBar()->value(), scroll->viewport()->width(),
                     scroll->viewport()->height());
    bool any = false;
    for (const HistoryImageCard* card : list->cards()) {
        if (card->geometry().intersects(view)) {
            any = true;
            if (!card->hasPicture()) {
                return false;
            }
        }
    }
    return any;
}

int cardsWithPictures(HistoryLayout& layout) {
    int count = 0;
    for (int tab = 0; tab < 4; ++tab) {
        for (const HistoryImageCard* card : layout.tabView()->page(tab)->cardsList()->cards()) {
            count += card->hasPicture() ? 1 : 0;
        }
    }
    return count;
}

qint64 heapInUseKilobytes() {
    const struct mallinfo2 heap = mallinfo2();
    return qint64((heap.uordblks + heap.hblkhd) / 1024);
}

constexpr int kReopenings = 20;
constexpr int kCardsLookedAt = 60;

// The scan opened from the History screen, its first cards scrolled through one by one, and the
// screen taken back to the list, twenty times.
void BM_ReopenSameScan(benchmark::State& state) {
    const qint64 rssBefore = statusKilobytes("VmRSS:");
    const qint64 heapBefore = heapInUseKilobytes();
    auto layout = std::make_unique<HistoryLayout>(*g_controller, std::function<void()>());
    layout->resize(1280, 680);
    layout->show();
    QList<qint64> rssAfter;
    QList<qint64> heapAfter;
    int mostPicturesHeld = 0;
    int picturesHeldClosed = 0;
    for (auto _ : state) {
        for (int opening = 0; opening < kReopenings; ++opening) {
            g_controller->updateSelectedHistory(g_scan);
            g_controller->updateHistoryStackIndex(1);
            HistoryImageCardsList* list = layout->tabView()->page(0)->cardsList();
            QScrollBar* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
            bar->setValue(0);
            if (!runUntil(
                    [&] { return list->cards().size() > kCardsLookedAt && cardsOnViewHavePictures(list); })) {
                state.SkipWithError("the details did not open");
                return;
            }
            const int step = list->cards().first()->height() + 10;
            for (int card = 1; card < kCardsLookedAt; ++card) {
                bar->setValue(card * step);
                if (!runUntil([&] { return cardsOnViewHavePictures(list); })) {
                    state.SkipWithError("a card on view got no picture");
                    return;
                }
                mostPicturesHeld = std::max(mostPicturesHeld, cardsWithPictures(*layout));
            }
            g_controller->updateHistoryStackIndex(0);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            picturesHeldClosed = std::max(picturesHeldClosed, cardsWithPictures(*layout));
            rssAfter.append(statusKilobytes("VmRSS:"));
            heapAfter.append(heapInUseKilobytes());
        }
    }
    std::fprintf(stderr, "resident after each opening (MB):");
    for (qint64 kilobytes : std::as_const(rssAfter)) {
        std::fprintf(stderr, " %.0f", double(kilobytes) / 1024.0);
    }
    std::fprintf(stderr, "\n");
    state.counters["rss_before_MB"] = double(rssBefore) / 1024.0;
    state.counters["rss_first_MB"] = double(rssAfter.first()) / 1024.0;
    state.counters["rss_last_MB"] = double(rssAfter.last()) / 1024.0;
    state.counters["rss_growth_MB"] = double(rssAfter.last() - rssAfter.first()) / 1024.0;
    // What the History screen keeps of the scan once it is back on the list.
    state.counters["rss_kept_MB"] = double(rssAfter.last() - rssBefore) / 1024.0;
    state.counters["heap_first_MB"] = double(heapAfter.first() - heapBefore) / 1024.0;
    state.counters["heap_growth_MB"] = double(heapAfter.last() - heapAfter.first()) / 1024.0;
    state.counters["thumbnails_in_memory"] = CardThumbnails::shared().thumbnailsInMemory();
    state.counters["thumbnails_in_memory_MB"] = double(CardThumbnails::shared().bytesInMemory()) / 1048576.0;
    state.counters["pictures_held_open_max"] = mostPicturesHeld;
    state.counters["pictures_held_closed"] = picturesHeldClosed;
    layout.reset();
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
    // As the application's entry does before it builds any screen.
    releaseLargeBuffersToTheSystem();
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
    benchmark::RegisterBenchmark("BM_BaselineCold", BM_BaselineCold)
        ->Iterations(3)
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
    benchmark::RegisterBenchmark("BM_BaselineWarmStoredThumbnails", BM_BaselineWarmStoredThumbnails)
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ReopenSameScan", BM_ReopenSameScan)
        ->Iterations(1)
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
