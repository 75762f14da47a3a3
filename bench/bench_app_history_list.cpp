// The History list with 10,000 and 100,000 stored scans, end to end and offscreen, each beside an
// empty store and a minimal Qt window measured in the same run. Every figure comes from a fresh
// process of this program (the first run of each is the first after the store was written, the
// others are warm):
// - start: from the process's main() to the first painted frame, and to the painted rows;
// - an applied search (the debounce firing) to its painted result: 40 matches, 4,440, none, cleared;
// - the refresh after a scan is stored: from the save to the painted new row;
// - the longest event on the UI thread during start and during the searches and the refresh;
// - the peak resident memory.
// Goals: first frame within 1.5 x an empty store's; rows within 1 s warm at 100,000 scans; a search
// within 16 ms at 100,000; no event over 16 ms; under 300 MB at 100,000.
//
//   bench_app_history_list [--repeats N] [--screenshot FILE.png]

#include "Controllers/MainController.h"
#include "Layouts/HistoryLayout.h"
#include "Pages/HistoryList.h"
#include "Themes/app_theme.h"
#include "Utils/HistoryListModel.h"
#include "controls/SearchInputField.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/Await.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using support::await;

namespace {

// The searches, each with the number of scans its text matches when the store holds at least 4,440.
const QString fortyText = QStringLiteral("ridge");
const QString manyText = QStringLiteral("valley");
const QString noneText = QStringLiteral("zzqq");
constexpr int forty = 40;
constexpr int many = 4440;

QElapsedTimer g_sinceMain;

double sinceMainMs() {
    return double(g_sinceMain.nsecsElapsed()) / 1e6;
}

qint64 statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

void report(const char* key, double value) {
    std::printf("result %s %.3f\n", key, value);
    std::fflush(stdout);
}

// Times every event the UI thread delivers from its loop, and tells when a watched widget has painted.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    // The end (ms since main) of the last top-level event in which a watched widget painted.
    double paintedAt = -1;
    std::function<bool(QObject*)> watched = [](QObject*) {
        return false;
    };
    // Called after each top-level event with its start (ms since main).
    std::function<void(double)> afterEvent;
    double longestMs = 0;
    QString longestWhat;

    void resetLongest() {
        longestMs = 0;
        longestWhat.clear();
    }

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            if (event->type() == QEvent::Paint && watched(receiver)) {
                m_paintedInEvent = true;
            }
            return handled;
        }
        const int type = event->type();
        const QString what = QStringLiteral("%1 to %2")
                                 .arg(type)
                                 .arg(QString::fromLatin1(receiver->metaObject()->className()));
        ++m_depth;
        const double start = sinceMainMs();
        const bool handled = QApplication::notify(receiver, event);
        const double end = sinceMainMs();
        --m_depth;
        if (type == QEvent::Paint && watched(receiver)) {
            m_paintedInEvent = true;
        }
        if (m_paintedInEvent) {
            paintedAt = end;
            m_paintedInEvent = false;
        }
        if (end - start > longestMs) {
            longestMs = end - start;
            longestWhat = what;
        }
        if (afterEvent) {
            afterEvent(start);
        }
        return handled;
    }

private:
    int m_depth = 0;
    bool m_paintedInEvent = false;
};

// Runs the loop until done() holds; false after the time limit. It sleeps while nothing happens.
bool spin(const std::function<bool()>& done, int limitMs = 300'000) {
    QElapsedTimer limit;
    limit.start();
    QTimer wake;
    wake.start(100);
    while (!done()) {
        if (limit.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

History generatedScan(int i, int count) {
    // Spread over the ids: 40 names with "ridge", 4,440 with "valley", the rest plain.
    const int fortyStride = std::max(1, count / forty);
    const int manyStride = std::max(1, count / many);
    QString name;
    if (i % fortyStride == 0 && i / fortyStride < forty) {
        name = QStringLiteral("Cashew ridge %1").arg(i, 6, 10, QLatin1Char('0'));
    } else if (i % manyStride == 1 % manyStride && i / manyStride < many) {
        name = QStringLiteral("Valley block %1").arg(i, 6, 10, QLatin1Char('0'));
    } else if (i % 7 == 3) {
        // Some names too long for their slot.
        name = QStringLiteral("Orchard block %1, western slope, row %2").arg(i / 40).arg(i % 40);
    } else {
        name = QStringLiteral("Block %1 row %2").arg(i / 40).arg(i % 40);
    }
    History history(name, 0, i % 7, i % 3, (i / 3) % 4);
    history.totalConditionsCount = history.totalAbiotic + history.totalDiseased + history.totalPest;
    history.timestamp = QDateTime(QDate(2021, 1, 4), QTime(8, 0)).addSecs(qint64(i) * 1800);
    return history;
}

int fill(int count) {
    LocalDbServices local;
    std::shared_ptr<ObjectStore> store = await(local.openDB());
    await(local.deleteAllScan());
    constexpr int batch = 5000;
    for (int first = 0; first < count; first += batch) {
        const int last = std::min(count, first + batch);
        await(store->write([first, last, count](StoreSession& session) {
            for (int i = first; i < last; ++i) {
                session.put(generatedScan(i, count));
            }
        }));
    }
    return 0;
}

int minimalWindow(BenchApplication& app) {
    AppTheme::apply(app, AppTheme::dark(), AppTheme::dark());
    QWidget window;
    window.resize(1280, 720);
    app.watched = [&](QObject* receiver) {
        return receiver == &window;
    };
    window.show();
    if (!spin([&] { return app.paintedAt >= 0; })) {
        return 1;
    }
    report("first_frame_ms", app.paintedAt);
    report("rows_painted_ms", app.paintedAt);
    report("start_longest_event_ms", app.longestMs);
    report("peak_MB", double(statusKilobytes("VmHWM:")) / 1024.0);
    return 0;
}

int historyList(BenchApplication& app, int generated, const QString& screenshot) {
    AppTheme::apply(app, AppTheme::dark(), AppTheme::dark());
    MainController controller;
    HistoryLayout layout(controller, {});
    layout.resize(1280, 720);
    HistoryList* list = layout.historyList();
    QWidget* viewport = list->view()->viewport();
    auto* message = list->findChild<QLabel*>(QStringLiteral("historyListMessage"));

    double firstFrame = -1;
    app.watched = [&](QObject* receiver) {
        if (firstFrame < 0 && receiver->isWidgetType() &&
            static_cast<QWidget*>(receiver)->window() == &layout) {
            firstFrame = sinceMainMs();
        }
        return receiver == viewport || receiver == message;
    };
    layout.show();
    // The list is painted once the read is in and its rows, or its message, are on screen.
    if (!spin([&] { return !list->isLoading() && app.paintedAt >= 0 && list->model()->hasHistory(); })) {
        return 1;
    }
    const int stored = int(list->model()->allHistory().size());
    report("first_frame_ms", firstFrame);
    report("rows_painted_ms", app.paintedAt);
    report("start_longest_event_ms", app.longestMs);
    std::printf("note start longest event: %s\n", qPrintable(app.longestWhat));
    app.resetLongest();

    // Each search is timed from the start of the event that applied it to the end of its painting.
    QString applied = layout.appliedSearchText();
    double appliedAt = -1;
    app.afterEvent = [&](double start) {
        if (layout.appliedSearchText() != applied) {
            applied = layout.appliedSearchText();
            appliedAt = start;
        }
    };
    const struct {
        QString text;
        const char* key;
        int expected;
    } searches[] = {{fortyText, "search_40_ms", generated >= many ? forty : 0},
                    {manyText, "search_4440_ms", generated >= many ? many : 0},
                    {noneText, "search_none_ms", 0},
                    {QString(), "search_cleared_ms", stored}};
    for (const auto& search : searches) {
        appliedAt = -1;
        app.paintedAt = -1;
        layout.searchField()->lineEdit()->setText(search.text);
        if (!spin([&] { return appliedAt >= 0 && app.paintedAt > appliedAt; })) {
            return 1;
        }
        if (list->model()->rowCount() != search.expected) {
            std::fprintf(stderr, "search %s shows %d rows, not %d\n", qPrintable(search.text),
                         list->model()->rowCount(), search.expected);
            return 1;
        }
        report(search.key, app.paintedAt - appliedAt);
    }

    if (!screenshot.isEmpty()) {
        list->view()->setFocus();
        QCoreApplication::processEvents();
        layout.grab().save(screenshot);
    }

    // The refresh after a scan is stored: from the save to the painted row at the top.
    app.paintedAt = -1;
    const double saveStart = sinceMainMs();
    LocalDbServices local;
    auto saving = local.saveScan(History(QStringLiteral("Newly stored scan"), 3, 1, 1, 1));
    const auto newRowShown = [&] {
        return list->model()->rowCount() > 0 &&
               list->model()->historyAt(0).scanName == QStringLiteral("Newly stored scan");
    };
    if (!spin([&] { return newRowShown() && app.paintedAt >= 0; })) {
        return 1;
    }
    report("refresh_after_store_ms", app.paintedAt - saveStart);
    // Taken away again, so that every run starts from the same store.
    await(local.deleteScan(await(std::move(saving))));
    report("interaction_longest_event_ms", app.longestMs);
    std::printf("note interaction longest event: %s\n", qPrintable(app.longestWhat));
    report("peak_MB", double(statusKilobytes("VmHWM:")) / 1024.0);
    return 0;
}

// ---- The parent: fills the stores, runs the children, prints the figures. ----

using Figures = QMap<QString, QList<double>>;

bool runChild(const QStringList& arguments, const QString& dataDir, Figures* figures) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.qpa.*=false;verdalis.*.info=false"));
    environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataDir);
    // The detail pages' maps stay off the network.
    environment.insert(QStringLiteral("VERDALIS_MAPBOX_ENDPOINT"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("VERDALIS_GOOGLE_TILE_ENDPOINT"), QStringLiteral("http://127.0.0.1:9"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600'000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (figures && parts.size() == 3 && parts[0] == "result") {
            (*figures)[QString::fromLatin1(parts[1])].append(parts[2].toDouble());
        } else if (line.startsWith("note ")) {
            std::printf("  %s\n", line.mid(5).constData());
        }
    }
    return true;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

// The warm runs: all but the first after the store was written, when there are several.
QList<double> warm(const QList<double>& values) {
    return values.size() > 1 ? values.mid(1) : values;
}

int parent(int repeats, const QString& screenshot) {
    QTemporaryDir root(QDir::temp().filePath(QStringLiteral("bench_history_list-XXXXXX")));
    if (!root.isValid()) {
        return 1;
    }
    const QList<int> sizes{0, 10'000, 100'000};
    for (int size : sizes) {
        std::printf("filling a store of %d scans\n", size);
        std::fflush(stdout);
        if (!runChild({QStringLiteral("--fill"), QString::number(size)}, root.filePath(QString::number(size)),
                      nullptr)) {
            return 1;
        }
    }
    // Interleaved, so that each kind of run sees the same machine.
    QMap<QString, Figures> results;
    for (int run = 0; run < repeats; ++run) {
        if (!runChild({QStringLiteral("--minimal")}, root.filePath(QStringLiteral("minimal")),
                      &results[QStringLiteral("minimal window")])) {
            return 1;
        }
        for (int size : sizes) {
            QStringList arguments{QStringLiteral("--list"), QString::number(size)};
            if (size == sizes.last() && run == repeats - 1 && !screenshot.isEmpty()) {
                arguments << QStringLiteral("--screenshot") << screenshot;
            }
            if (!runChild(arguments, root.filePath(QString::number(size)),
                          &results[size == 0 ? QStringLiteral("empty store")
                                             : QStringLiteral("%1 scans").arg(size)])) {
                return 1;
            }
        }
    }
    const QStringList columns{QStringLiteral("minimal window"), QStringLiteral("empty store"),
                              QStringLiteral("10000 scans"), QStringLiteral("100000 scans")};
    const QStringList keys{QStringLiteral("first_frame_ms"),
                           QStringLiteral("rows_painted_ms"),
                           QStringLiteral("start_longest_event_ms"),
                           QStringLiteral("search_40_ms"),
                           QStringLiteral("search_4440_ms"),
                           QStringLiteral("search_none_ms"),
                           QStringLiteral("search_cleared_ms"),
                           QStringLiteral("refresh_after_store_ms"),
                           QStringLiteral("interaction_longest_event_ms"),
                           QStringLiteral("peak_MB")};
    QTextStream out(stdout);
    out << "\nmedian of the warm runs (first run in brackets), " << repeats << " runs each\n";
    out << qSetFieldWidth(30) << Qt::left << "" << qSetFieldWidth(22);
    for (const QString& column : columns) {
        out << column;
    }
    out << qSetFieldWidth(0) << "\n";
    for (const QString& key : keys) {
        out << qSetFieldWidth(30) << key << qSetFieldWidth(22);
        for (const QString& column : columns) {
            const QList<double> values = results[column].value(key);
            out << (values.isEmpty() ? QStringLiteral("-")
                                     : QStringLiteral("%1 (%2)")
                                           .arg(median(warm(values)), 0, 'f', 1)
                                           .arg(values.first(), 0, 'f', 1));
        }
        out << qSetFieldWidth(0) << "\n";
    }
    const auto warmOf = [&](const QString& column, const QString& key) {
        return median(warm(results[column].value(key)));
    };
    const QString large = QStringLiteral("100000 scans");
    const double empty = warmOf(QStringLiteral("empty store"), QStringLiteral("first_frame_ms"));
    double longestSearch = 0;
    for (const char* key : {"search_40_ms", "search_4440_ms", "search_none_ms", "search_cleared_ms"}) {
        longestSearch = std::max(longestSearch, warmOf(large, QString::fromLatin1(key)));
    }
    double longestEvent = 0;
    for (const QString& column : columns.mid(1)) {
        for (const char* key : {"start_longest_event_ms", "interaction_longest_event_ms"}) {
            for (double value : warm(results[column].value(QString::fromLatin1(key)))) {
                longestEvent = std::max(longestEvent, value);
            }
        }
    }
    out << "\ngoals at 100000 scans (warm):\n"
        << "  first frame " << warmOf(large, QStringLiteral("first_frame_ms"))
        << " ms, within 1.5 x empty store's " << empty
        << " ms: " << (warmOf(large, QStringLiteral("first_frame_ms")) <= 1.5 * empty ? "met" : "MISSED")
        << "\n  rows painted " << warmOf(large, QStringLiteral("rows_painted_ms")) << " ms, within 1000 ms: "
        << (warmOf(large, QStringLiteral("rows_painted_ms")) <= 1000 ? "met" : "MISSED")
        << "\n  slowest search " << longestSearch
        << " ms, within 16 ms: " << (longestSearch <= 16 ? "met" : "MISSED")
        << "\n  longest event (any store, warm) " << longestEvent
        << " ms, within 16 ms: " << (longestEvent <= 16 ? "met" : "MISSED") << "\n  peak memory "
        << warmOf(large, QStringLiteral("peak_MB"))
        << " MB, under 300 MB: " << (warmOf(large, QStringLiteral("peak_MB")) < 300 ? "met" : "MISSED")
        << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    g_sinceMain.start();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const auto valueAfter = [&](const QString& option) {
        const qsizetype at = arguments.indexOf(option);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
    };
    if (arguments.value(0) == QStringLiteral("--fill")) {
        QCoreApplication app(argc, argv);
        return fill(arguments.value(1).toInt());
    }
    if (arguments.value(0) == QStringLiteral("--minimal") || arguments.value(0) == QStringLiteral("--list")) {
        BenchApplication app(argc, argv);
        return arguments.value(0) == QStringLiteral("--minimal")
                   ? minimalWindow(app)
                   : historyList(app, arguments.value(1).toInt(), valueAfter(QStringLiteral("--screenshot")));
    }
    QCoreApplication app(argc, argv);
    const QString repeats = valueAfter(QStringLiteral("--repeats"));
    return parent(repeats.isEmpty() ? 3 : repeats.toInt(), valueAfter(QStringLiteral("--screenshot")));
}
