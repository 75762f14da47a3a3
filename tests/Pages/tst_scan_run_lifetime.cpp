/*
 * Clicks the scan button of the diagnosis page against a scripted double of the AI service, then
 * checks what the window shows and what the store holds. Set-up prepares the double, a reusable
 * store and a folder for pictures; each test empties the store, starts the service through an
 * AIServiceHost, selects files on a MainController and shows a DiagnoseLayout. One test follows
 * the skipped files from the summary bar into its dialog, the other deletes the page from inside a
 * signal of the run and reads the finished scan back. The service has to be online and the files
 * selected before the scan button is expected to be enabled.
 */
#include "Controllers/MainController.h"
#include "Layouts/DiagnoseLayout.h"
#include "Pages/diagnosis/NewDiagnoseForm.h"
#include "Pages/diagnosis/ScanRunner.h"
#include "Pages/diagnosis/createScanRunner.h"
#include "Themes/app_theme.h"
#include "Utils/tst_helpers_fixtures.h"
#include "controls/ScanProgress.h"
#include "controls/SkippedImagesDialog.h"
#include "controls/snackbars.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/StoreSession.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using support::await;

// The real scan run behind the real diagnosis form: the run belongs to the controller, so the form may
// go (a route change, the page left) in the middle of a run, which then ends on its own and stores the
// scan whole. Run under the sanitizers by scripts/sanitize.sh.
class TestScanRunLifetime : public ai_double::DoubleTest {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_sources;
    // Its contents outlast a single test, so the tests delete History and Image rows first; the
    // later check for exactly one scan depends on that.
    LocalDbServices m_store;

private Q_SLOTS:
    void initTestCase() {
        // QSKIP and QVERIFY return only from the function they stand in, so a helper has to report
        // back and the set-up has to end here as well. m_sources then stays null.
        if (!prepareOrSkip()) {
            return;
        }
        // The store may be one an earlier run of this test left, with its own service settings.
        QVERIFY(renewDouble(m_store));
        m_sources = std::make_unique<QTemporaryDir>();
        // The default entry answers for images the script does not name. formGoesInTheMiddleOfARun
        // counts on it: its three pictures are each to come back as abiotic.
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("abiotic")}, 150)}});
    }

    // A run with an image without GPS, a healthy image and a file the service refused: the window's
    // summary keeps its text, and its "Details" lists each of them with why.
    void summaryDetailsListTheSkippedImages() {
        {
            // The block ends before the controller and the host are built, so this test's hold on
            // the database is dropped by then.
            std::shared_ptr<ObjectStore> db = await(m_store.openDB());
            await(db->write([](StoreSession& session) {
                session.deleteAll<History>();
                session.deleteAll<Image>();
            }));
        }
        // The error text comes back in the parentheses that end the dialog's third line, so the
        // two strings have to be changed together.
        const QJsonObject refusal{
            {QStringLiteral("status"), 422},
            {QStringLiteral("error"), QStringLiteral("the file is not an image OpenCV can decode")}};
        m_double->setScript(QJsonObject{
            {QStringLiteral("images"),
             QJsonObject{
                 {QStringLiteral("north_03.jpg"), ai_double::image({QStringLiteral("abiotic")})},
                 {QStringLiteral("phone_photo.jpg"), ai_double::image({QStringLiteral("disease")})},
                 {QStringLiteral("healthy_row.jpg"), ai_double::image({})},
                 {QStringLiteral("flight_log.png"), QJsonObject{{QStringLiteral("refuse"), refusal}}}}}});
        // Puts the default script back for the tests that follow, also when a QVERIFY further down
        // returns early.
        auto restore = qScopeGuard([&] {
            m_double->setScript(
                QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("abiotic")}, 150)}});
        });
        MainController controller;
        // The host is built from the controller and declared after it, so it is destroyed first.
        // The guard that stops the service is declared later still and runs before both go.
        AIServiceHost host(controller);
        // The spy exists before the service is started, so a signal sent straight away is counted
        // too.
        QSignalSpy started(&host, &AIServiceHost::processStarted);
        host.setPollPeriod(50ms);
        host.startAIService();
        host.startPollingAIService();
        QVERIFY(started.wait(20000));
        auto stopService = qScopeGuard([&] { host.stopStartedService(); });
        // A started process need not answer yet, so the online state is waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(controller.appState().isAIServiceOnline(), 20000);

        const QString kept = m_sources->filePath(QStringLiteral("north_03.jpg"));
        const QString noGps = m_sources->filePath(QStringLiteral("phone_photo.jpg"));
        const QString healthy = m_sources->filePath(QStringLiteral("healthy_row.jpg"));
        const QString refused = m_sources->filePath(QStringLiteral("flight_log.png"));
        // Each file has one reason for its outcome: the first has a position and a condition, the
        // second lacks only the position, the third lacks only a condition, and the last has a
        // picture's suffix but plain text inside.
        fixtures::writeJpegWithTags(kept, fixtures::accraTags());
        fixtures::writeJpegWithTags(noGps, fixtures::ExifTags{});
        fixtures::writeJpegWithTags(healthy, fixtures::accraTags());
        fixtures::writeFile(refused, "not a picture");
        controller.appState().newScanName = QStringLiteral("North block");
        controller.updateSelectedFilesList(
            std::make_shared<QStringList>(QStringList{kept, noGps, healthy, refused}));

        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        QWidget window;
        window.resize(1280, 720);
        auto* page = new DiagnoseLayout(controller, createScanRunner, &window);
        window.show();
        auto* form = page->findChild<NewDiagnoseForm*>();
        QVERIFY(form && form->scanButton()->isEnabled());
        QTest::mouseClick(form->scanButton(), Qt::LeftButton);
        // The bar appears when the run has something to report, so it is polled for; the
        // assignment inside the macro keeps the pointer of the successful try.
        SnackBar* bar = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((bar = SnackBar::current(&window)) != nullptr, 20000);
        // The two not scanned are the image without a position and the refused file; the one
        // without conditions is the healthy row. The kept image is not counted here.
        QCOMPARE(bar->message(), QStringLiteral("2 Not Scanned, 1 Scanned With No Conditions"));
        QVERIFY(bar->actionButton());
        // Grabbed before the click, while the summary is still on the window; the dialog is
        // painted over this picture further down.
        const QImage withSummary = window.grab().toImage();
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        SkippedImagesDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<SkippedImagesDialog*>()) != nullptr);
        // The lines follow the order in which the files were selected. The three paths go in with
        // one arg call, which replaces the markers in a single pass, so a percent sign in a path
        // is not taken for a marker.
        QCOMPARE(
            dialog->text(),
            QStringLiteral("%1: no GPS position\n%2: no condition found\n%3: not an image the service could "
                           "read (the file is not an image OpenCV can decode)")
                .arg(noGps, healthy, refused));

        // The window with its summary, and the list opened from it, for a person to look at.
        QImage shot = withSummary;
        {
            QPainter painter(&shot);
            const QImage list = dialog->grab().toImage();
            painter.drawImage(QPoint((shot.width() - list.width()) / 2, 60), list);
        }
        QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
        shot.save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/scan_skipped_images.png"));
        // The run is waited for after the dialog closes, since the controller and the host are
        // locals that go when the test returns.
        dialog->accept();
        QTRY_VERIFY(!ScanRun::of(controller).isDiagnosing());
    }

    void formGoesInTheMiddleOfARun_data() {
        // The two rows choose the signal that triggers the deletion: imageHandled with one of
        // three images done, or storing with at least one image stored.
        QTest::addColumn<bool>("whileStoring"); // else after the first image
        QTest::newRow("while diagnosing") << false;
        QTest::newRow("while storing") << true;
    }

    void formGoesInTheMiddleOfARun() {
        QFETCH(bool, whileStoring);
        {
            std::shared_ptr<ObjectStore> db = await(m_store.openDB());
            await(db->write([](StoreSession& session) {
                session.deleteAll<History>();
                session.deleteAll<Image>();
            }));
        }
        MainController controller;
        AIServiceHost host(controller);
        const qint64 pid = ai_double::startOnline(host, controller.appState());
        // Asked of the host, so that it is not started again.
        auto stopService = qScopeGuard([&] { host.stopStartedService(); });
        QVERIFY(pid > 0 && controller.appState().isAIServiceOnline());

        QStringList images;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            images.append(m_sources->filePath(QString::fromLatin1(name)));
            fixtures::writeJpegWithTags(images.last(), fixtures::accraTags());
        }
        controller.appState().newScanName = QStringLiteral("outlives");
        controller.updateSelectedFilesList(std::make_shared<QStringList>(images));

        QWidget window;
        window.resize(1280, 720);
        // QPointer turns null when the page is deleted, whoever deletes it, which is what the
        // check after the run reads.
        QPointer<DiagnoseLayout> page = new DiagnoseLayout(controller, createScanRunner, &window);
        window.show();
        // A plain pointer that dangles once the page is gone, so the storing handler tests gone
        // before it touches the form.
        auto* form = page->findChild<NewDiagnoseForm*>();
        QVERIFY(form && form->scanButton()->isEnabled());
        ScanRun& run = ScanRun::of(controller);
        // Asking again has to give the same run; otherwise the handlers below would listen to
        // another object than the one the form starts.
        QCOMPARE(&ScanRun::of(controller), &run);

        // Set before the delete, so a signal that arrives while the page is being destroyed cannot
        // enter leave a second time.
        bool gone = false;
        const auto leave = [&] {
            if (!gone) {
                gone = true;
                delete page;
                // Moves to another page, so that the index of 1 expected at the end has to come
                // from the run itself.
                controller.updateSideMenuStackIndex(2);
            }
        };
        if (whileStoring) {
            connect(&run, &ScanRun::storing, this, [&](qint64 stored, qint64) {
                if (stored >= 1 && !gone) {
                    // The window says what the run is doing once every image is handled.
                    QVERIFY(form->progress());
                    // A failed check here returns from the lambda alone and skips leave, so the
                    // page stays for that signal.
                    QVERIFY2(form->progress()->doneText().startsWith(QStringLiteral("Storing ")),
                             qPrintable(form->progress()->doneText()));
                    leave();
                }
            });
        } else {
            connect(&run, &ScanRun::imageHandled, this, [&](const QString&, qint64 done, qint64) {
                if (done == 1) {
                    leave();
                }
            });
        }
        QTest::mouseClick(form->scanButton(), Qt::LeftButton);
        // The run has to be under way as soon as the click returns.
        QVERIFY(run.isDiagnosing());
        // Both halves are needed: without gone, a run that ended with the page still in place
        // would pass.
        QTRY_VERIFY_WITH_TIMEOUT(gone && !run.isDiagnosing(), 20000);

        QVERIFY(!page);
        // Three abiotic images give a total of 3 and three stored summaries, which shows that the
        // images handled after the page went were stored too.
        const QList<History> scans = await(m_store.getAllHistory());
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans.first().scanName, QStringLiteral("outlives"));
        QCOMPARE(scans.first().totalAbiotic, 3);
        QCOMPARE(await(m_store.getImageSummariesForHistory(*scans.first().id)).size(), 3);
        // The run routed to the new scan when it ended.
        QCOMPARE(controller.appState().sideMenuStackIndex, 1);

        // A new form shows the idle run and can start the next one.
        DiagnoseLayout again(controller, createScanRunner, &window);
        QVERIFY(!again.findChild<ScanProgress*>());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output is included after it to
// supply its meta-object.
QTEST_MAIN(TestScanRunLifetime)
#include "tst_scan_run_lifetime.moc"
