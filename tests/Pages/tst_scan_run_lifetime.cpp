#include "Controllers/MainController.h"
#include "Layouts/DiagnoseLayout.h"
#include "Pages/diagnosis/NewDiagnoseForm.h"
#include "Pages/diagnosis/ScanRunner.h"
#include "Pages/diagnosis/createScanRunner.h"
#include "Utils/tst_helpers_fixtures.h"
#include "controls/ScanProgress.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/StoreSession.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QPointer>
#include <QPushButton>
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
    LocalDbServices m_store;

private Q_SLOTS:
    void initTestCase() {
        if (!prepareOrSkip()) {
            return;
        }
        // The store may be one an earlier run of this test left, with its own service settings.
        QVERIFY(renewDouble(m_store));
        m_sources = std::make_unique<QTemporaryDir>();
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("abiotic")}, 150)}});
    }

    void formGoesInTheMiddleOfARun_data() {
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
        QPointer<DiagnoseLayout> page = new DiagnoseLayout(controller, createScanRunner, &window);
        window.show();
        auto* form = page->findChild<NewDiagnoseForm*>();
        QVERIFY(form && form->scanButton()->isEnabled());
        ScanRun& run = ScanRun::of(controller);
        QCOMPARE(&ScanRun::of(controller), &run);

        bool gone = false;
        const auto leave = [&] {
            if (!gone) {
                gone = true;
                delete page;
                controller.updateSideMenuStackIndex(2);
            }
        };
        if (whileStoring) {
            connect(&run, &ScanRun::storing, this, [&](qint64 stored, qint64) {
                if (stored >= 1 && !gone) {
                    // The window says what the run is doing once every image is handled.
                    QVERIFY(form->progress());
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
        QVERIFY(run.isDiagnosing());
        QTRY_VERIFY_WITH_TIMEOUT(gone && !run.isDiagnosing(), 20000);

        QVERIFY(!page);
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

QTEST_MAIN(TestScanRunLifetime)
#include "tst_scan_run_lifetime.moc"
