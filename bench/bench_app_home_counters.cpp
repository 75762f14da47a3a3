// The home screen with 100,000 stored scans, offscreen, with a probe of the UI thread: from creating
// the screen to the History page's rows on screen, and from a stored scan to the dashboard counting
// it, on the History page and on the Diagnose page. Baseline in the same run: one read of every scan
// (what the screen paid for each read it made), and the longest UI event throughout.
// The load average is printed before and after.
//
//   bench_app_home_counters [--scans N]

#include "Layouts/HistoryLayout.h"
#include "Layouts/HomeLayout.h"
#include "Pages/HistoryList.h"
#include "Themes/app_theme.h"
#include "bench_process.h"
#include "bench_scans.h"
#include "controls/MenuItem.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/Await.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>

using support::await;

namespace {

QElapsedTimer g_clock;

double nowMs() {
    return double(g_clock.nsecsElapsed()) / 1e6;
}

// Times every event the UI thread delivers from its loop.
class ProbedApplication : public QApplication {
public:
    using QApplication::QApplication;
    double longestMs = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            return QApplication::notify(receiver, event);
        }
        ++m_depth;
        const double start = nowMs();
        const bool handled = QApplication::notify(receiver, event);
        longestMs = std::max(longestMs, nowMs() - start);
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

// From a stored scan to the dashboard showing the new total; -1 when it does not within 10 s.
double storedToCounted(HomeLayout& home) {
    const qint64 before = home.totalDiagnosisText().toLongLong();
    LocalDbServices store;
    const double start = nowMs();
    await(store.saveScan(History(QStringLiteral("Newly stored scan"), 3, 1, 1, 1)));
    const bool counted =
        QTest::qWaitFor([&] { return home.totalDiagnosisText().toLongLong() == before + 1; }, 10'000);
    return counted ? nowMs() - start : -1;
}

} // namespace

int main(int argc, char** argv) {
    g_clock.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    ProbedApplication app(argc, argv);
    int scans = 100'000;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--scans"));
        at >= 0 && at + 1 < arguments.size()) {
        scans = arguments[at + 1].toInt();
    }
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::tempPath());
    QTemporaryDir data(QDir(base).filePath(QStringLiteral("bench_app_home_counters-XXXXXX")));
    qputenv("VERDALIS_DATA_DIR", data.path().toUtf8());
    AppTheme::apply(app, AppTheme::dark(), AppTheme::dark());
    bench_scans::fill(scans);
    const QString loadBefore = bench_process::loadAverage();

    // Baseline: one read of every scan, as each read of the screen cost.
    LocalDbServices local;
    const double readStart = nowMs();
    const HistoryOverview overview = await(local.getHistoryOverview());
    const double readMs = nowMs() - readStart;

    app.longestMs = 0;
    const double created = nowMs();
    HomeLayout home;
    home.resize(1280, 720);
    home.show();
    double rowsShownMs = -1;
    if (QTest::qWaitFor(
            [&] {
                auto* history = qobject_cast<HistoryLayout*>(home.currentPage());
                return history != nullptr && !history->historyList()->isLoading() &&
                       history->historyList()->view()->isVisible();
            },
            60'000)) {
        rowsShownMs = nowMs() - created;
    }
    QTest::qWait(200);
    const double startLongest = app.longestMs;

    app.longestMs = 0;
    const double onHistory = storedToCounted(home);
    QTest::mouseClick(home.menuItems().at(0), Qt::LeftButton);
    QTest::qWait(200);
    const double onDiagnose = storedToCounted(home);
    const double countLongest = app.longestMs;

    std::printf("%d scans; load average %s before, %s after\n", scans, qPrintable(loadBefore),
                qPrintable(bench_process::loadAverage()));
    std::printf("  baseline: one read of every scan             %8.1f ms (%lld read)\n", readMs,
                static_cast<long long>(overview.history.records.size()));
    std::printf("  home screen created to History rows shown   %8.1f ms, longest event %.1f ms\n",
                rowsShownMs, startLongest);
    std::printf("  scan stored to counted, History page         %8.1f ms\n", onHistory);
    std::printf("  scan stored to counted, Diagnose page        %8.1f ms%s\n", onDiagnose,
                onDiagnose < 0 ? " (not counted within 10 s)" : "");
    std::printf("  longest event while counting                 %8.1f ms\n", countLongest);
    return 0;
}
