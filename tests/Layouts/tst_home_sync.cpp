// The home screen's cloud work against the real peers (Auth and Firestore emulators, the S3 peer): the
// download after a sign-in, the History page's "Sync Data", and a start while offline.

#include "Controllers/MainController.h"
#include "Controllers/SyncController.h"
#include "Layouts/HistoryLayout.h"
#include "Layouts/HomeLayout.h"
#include "Utils/config.h"
#include "Utils/controller_bindings.h"
#include "Utils/internet_connectivity_checker.h"
#include "app/Navigator.h"
#include "controls/snackbars.h"
#include "peers/CloudEmulators.h"
#include "peers/s3/S3PeerProcess.h"
#include "services/AccountFlows.h"
#include "services/DOSpacesServices.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/FirestoreServices.h"
#include "services/InMemoryTokenStore.h"
#include "services/LocalDbServices.h"
#include "support/Await.h"
#include "support/ConnectivityFake.h"
#include "support/RecordBuilders.h"
#include "support/ShownHome.h"
#include "support/StoreFiles.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Status = ConnectivityBackend::Status;
using support::await;
using support::shownHome;

namespace {

const QString apiKey = QStringLiteral("AIzaTestOnlyKey-0123456789abcdefghijkl");
const QString password = QStringLiteral("orchard-secret-7431");
const QString userName = QStringLiteral("Ama Mensah");
const QString email = QStringLiteral("ama@example.com");

MainController& controller() {
    return ControllerBindings::instance().mainController();
}

FirebaseAuthClient& auth() {
    return *FirebaseAuthClient::instance();
}

ScanImageItem scanImage(qint64 historyId) {
    return support::scanImageItem(historyId, QByteArrayLiteral("\xFF\xD8\xFF\xE0 jpeg bytes"),
                                  support::cloudImageFields());
}

// A local scan with one image, neither in the cloud yet.
History unsyncedScanWithAnImage() {
    LocalDbServices store;
    const History saved = await(store.saveScan(History(QStringLiteral("North block"), 1, 1, 0, 0)));
    await(store.saveScanImages(scanImage(*saved.id)));
    return saved;
}

// A local scan with several images, none in the cloud yet.
History unsyncedScanWithImages(int count) {
    LocalDbServices store;
    const History saved = await(store.saveScan(History(QStringLiteral("South block"), count, count, 0, 0)));
    for (int index = 0; index < count; ++index) {
        await(store.saveScanImages(support::scanImageItem(
            *saved.id, QByteArrayLiteral("\xFF\xD8\xFF\xE0 jpeg bytes ") + QByteArray::number(index),
            support::cloudImageFields())));
    }
    return saved;
}

// The counts of a progress message: scans done, scans total, images done, images total.
QList<int> progressCounts(const QString& text) {
    static const QRegularExpression line(
        QStringLiteral("^Syncing: (\\d+) of (\\d+) scans, (\\d+) of (\\d+) images$"));
    const QRegularExpressionMatch match = line.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
            match.captured(4).toInt()};
}

// The counts rise and never pass the totals; the last report is at the totals.
bool risesToTheTotals(const QStringList& texts, QString* why) {
    QList<int> previous{0, 0, 0, 0};
    for (const QString& text : texts) {
        const QList<int> counts = progressCounts(text);
        if (counts.isEmpty() || counts[0] > counts[1] || counts[2] > counts[3]) {
            *why = QStringLiteral("not a progress line: ") + text;
            return false;
        }
        for (int index = 0; index < 4; ++index) {
            if (counts[index] < previous[index]) {
                *why = QStringLiteral("counts fell: ") + texts.join(QStringLiteral(" | "));
                return false;
            }
        }
        previous = counts;
    }
    if (texts.isEmpty() || previous[0] != previous[1] || previous[2] != previous[3]) {
        *why = QStringLiteral("did not end at the totals: ") + texts.join(QStringLiteral(" | "));
        return false;
    }
    return true;
}

SyncMessage messageAt(const QSignalSpy& spy, int index) {
    return spy.at(index).at(0).value<SyncMessage>();
}

} // namespace

class TestHomeSync : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    std::unique_ptr<S3PeerProcess> m_s3;
    std::unique_ptr<QTemporaryDir> m_temporary;
    support::FakeConnectivityBackend* m_monitor = nullptr;

    // Registers the account and signs in as the sign-in screen does; the stored user.
    User signedInUser() {
        await(account_flows::registerAccount(userName, email, password));
        return await(account_flows::signInAndRemember(email, password));
    }

    void setOnline(bool online) {
        // Remembered by the watch too, so that a new home screen hears no change at its start.
        connectivityWatch().listen([](bool) {});
        m_monitor->report(online ? Status::Wifi : Status::None);
        connectivityWatch().stopListening();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        m_s3 = std::make_unique<S3PeerProcess>();
        QVERIFY2(m_s3->isRunning(), qPrintable(m_s3->failure()));
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_auth.host().toUtf8());
        qputenv("FIRESTORE_EMULATOR_HOST", m_firestore.host().toUtf8());
        qputenv("VERDALIS_FIREBASE_API_KEY", apiKey.toUtf8());
        qputenv("VERDALIS_FIREBASE_PROJECT_ID", cloud_peers::projectId.toUtf8());
        const FirebaseSettings settings = FirebaseSettings::load();
        FirebaseAuthClient::initialize(settings, std::make_shared<InMemoryTokenStore>());
        FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
        // The upload's temporary files go to a folder of this run.
        m_temporary = support::freshDirectory();
        qputenv("TMPDIR", m_temporary->path().toUtf8());
        // The running version; the bucket lists no build, so the update check fails at every start.
        const QString manifest = m_temporary->filePath(QStringLiteral("app_manifest.yaml"));
        QFile file(manifest);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name: verdalis_kernvista\nversion: 1.0.0\n");
        file.close();
        AppConfig::setManifestPath(manifest);
        // Every progress report is shown at once, so that the counts can be followed.
        SyncController::instance().setProgressTiming(0, 0);
        auto monitor = std::make_unique<support::FakeConnectivityBackend>(Status::Wifi);
        m_monitor = monitor.get();
        useConnectivityMonitor(std::move(monitor));
    }

    void init() {
        m_auth.reset();
        m_firestore.reset();
        auth().signOut();
        await(account_flows::forgetLocalAccount());
        DOSpacesServices::useSettings(m_s3->clientSettings());
        setOnline(true);
        // A new run: nobody signed in yet.
        delete &controller();
    }

    // After a sign-in the cloud history comes down, also when the update check fails (here: no build
    // is listed); a download that reports a failure says so in red.
    void downloadAfterSignIn_data() {
        QTest::addColumn<bool>("tokensKept");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<MessageTone>("tone");
        QTest::newRow("downloaded") << true << QStringLiteral("Synced history downloaded")
                                    << MessageTone::Success;
        QTest::newRow("cloud refuses the download")
            << false << QStringLiteral("Error downloading synced history") << MessageTone::Failure;
    }
    void downloadAfterSignIn() {
        QFETCH(bool, tokensKept);
        QFETCH(QString, outcome);
        QFETCH(MessageTone, tone);
        const User user = signedInUser();
        History cloudScan(QStringLiteral("Cloud block"), 3, 2, 1, 0);
        cloudScan.id = 41;
        await(FirestoreServices().addHistory(user.token, cloudScan.toJson()));
        controller().updateFirestoreAuthentication();
        if (!tokensKept) {
            auth().signOut();
        }

        QSignalSpy messages(&SyncController::instance(), &SyncController::messageRequested);
        QSignalSpy progress(&SyncController::instance(), &SyncController::progressRequested);
        const auto home = shownHome();
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 2, 60000);
        QCOMPARE(messageAt(messages, 0).text, QStringLiteral("Downloading synced history"));
        QCOMPARE(messageAt(messages, 1).text, outcome);
        QVERIFY(messageAt(messages, 1).tone == tone);
        const SnackBar* bar = SnackBar::current(home.get());
        QVERIFY(bar);
        QCOMPARE(bar->message(), outcome);
        QCOMPARE(bar->backgroundColor(), snackBarColor(tone));

        const QList<History> local = await(LocalDbServices().getAllHistory());
        if (tokensKept) {
            QCOMPARE(local.size(), 1);
            QCOMPARE(local.first().id, std::optional<qint64>(41));
            QCOMPARE(local.first().scanName, QStringLiteral("Cloud block"));
            QVERIFY(local.first().isSynced);
            QStringList texts;
            for (const QList<QVariant>& arguments : progress) {
                texts << arguments.at(0).value<SyncMessage>().text;
            }
            QString why;
            QVERIFY2(risesToTheTotals(texts, &why), qPrintable(why));
            QCOMPARE(progressCounts(texts.last()).at(1), 1);
            // The screen reads the store again: the dashboard counts the downloaded scan.
            QTRY_COMPARE(home->totalDiagnosisText(), QStringLiteral("1"));
        } else {
            QVERIFY(local.isEmpty());
        }
    }

    // A start while offline in a later run: the home screen stays, shows the user, and downloads nothing.
    void offlineStartStillReachesHome() {
        signedInUser();
        auth().signOut();
        setOnline(false);
        DOSpacesSettings unreachable = m_s3->clientSettings();
        unreachable.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(cloud_peers::freePort());
        DOSpacesServices::useSettings(unreachable);

        QSignalSpy messages(&SyncController::instance(), &SyncController::messageRequested);
        Navigator navigator({GetPage{QStringLiteral("/HOME_PAGE"),
                                     [] {
                                         return new HomeLayout;
                                     }},
                             GetPage{QStringLiteral("/AUTH_LAYOUT"), [] {
                                         return new QLabel;
                                     }}});
        navigator.resize(1280, 720);
        navigator.show();
        QVERIFY(navigator.offNamed(QStringLiteral("HOME_PAGE")));
        auto* home = qobject_cast<HomeLayout*>(navigator.currentPage());
        QVERIFY(home);
        QSignalSpy done(home, &HomeLayout::startUpCheckDone);
        QVERIFY(done.wait(60000));
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/HOME_PAGE"));
        QTRY_COMPARE(home->userNameText(), userName);
        QVERIFY(messages.isEmpty());
    }

    // "Sync Data" of the History page signs in again with the stored account and synchronises; a
    // second press while it runs joins it, so one summary and one cloud copy result.
    void historySyncDataRunsASynchronisation() {
        const User user = signedInUser();
        auth().signOut(); // a later run: the tokens are gone, the stored password signs in again
        const History scan = unsyncedScanWithAnImage();

        const auto home = shownHome();
        QVERIFY(home);
        controller().updateSideMenuStackIndex(1);
        auto* history = qobject_cast<HistoryLayout*>(home->currentPage());
        QVERIFY(history);
        QSignalSpy finished(&SyncController::instance(), &SyncController::syncFinished);
        QTest::mouseClick(history->syncButton(), Qt::LeftButton);
        QTest::mouseClick(history->syncButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!SyncController::instance().isSyncing());

        const SyncMessage summary = finished.first().at(0).value<SyncMessage>();
        QVERIFY2(summary.text.contains(QStringLiteral("Uploaded 1 history")), qPrintable(summary.text));
        QVERIFY2(summary.text.contains(QStringLiteral("Uploaded 1 images")), qPrintable(summary.text));
        QVERIFY(summary.tone == MessageTone::Success);
        const SnackBar* bar = SnackBar::current(home.get());
        QVERIFY(bar);
        QCOMPARE(bar->message(), summary.text);
        QCOMPARE(bar->backgroundColor(), snackBarColor(MessageTone::Success));
        QCOMPARE(bar->durationMs(), 7000);

        QVERIFY(controller().isFirestoreAuthenticated());
        QCOMPARE(home->userNameText(), userName);
        const QList<History> local = await(LocalDbServices().getAllHistory());
        QCOMPARE(local.size(), 1);
        QVERIFY(local.first().isSynced);
        const QList<Image> images = await(LocalDbServices().getImagesForHistory(*scan.id));
        QCOMPARE(images.size(), 1);
        QVERIFY(images.first().isSynced);
        QVERIFY(images.first().url.has_value() && !images.first().url->isEmpty());
        QCOMPARE(await(FirestoreServices().getAllHistory(user.token)).size(), 1);

        // Nothing left: the next press says so.
        QTest::mouseClick(history->syncButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
        QTRY_COMPARE(SnackBar::current(home.get())->message(), QStringLiteral("No data to sync"));
        QCOMPARE(SnackBar::current(home.get())->backgroundColor(), snackBarColor(MessageTone::Default));
    }

    // A synchronisation of several images shows its counts in one bar, in the simple message's colour,
    // as they rise to the totals; the summary then takes the bar's place.
    void syncShowsItsProgressInOneBar() {
        signedInUser();
        auth().signOut();
        const int imageCount = 4;
        unsyncedScanWithImages(imageCount);

        const auto home = shownHome();
        QVERIFY(home);
        controller().updateSideMenuStackIndex(1);
        auto* history = qobject_cast<HistoryLayout*>(home->currentPage());
        QVERIFY(history);
        // What the screen shows on each report, looked at after the screen has handled it.
        QStringList texts;
        QPointer<SnackBar> firstBar;
        bool oneBar = true;
        bool sameTextOnShow = true;
        connect(&SyncController::instance(), &SyncController::progressRequested, home.get(),
                [&](const SyncMessage& message) {
                    SnackBar* bar = SnackBar::current(home.get());
                    if (texts.isEmpty()) {
                        firstBar = bar;
                    }
                    // The first bar is still the one on show: no new bar took its place.
                    oneBar = oneBar && bar && bar == firstBar.data();
                    texts << message.text;
                    sameTextOnShow = sameTextOnShow && bar && bar->message() == message.text &&
                                     bar->backgroundColor() == snackBarColor(MessageTone::Default);
                });
        QSignalSpy finished(&SyncController::instance(), &SyncController::syncFinished);
        QTest::mouseClick(history->syncButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

        QVERIFY(texts.size() > 1);
        QVERIFY(sameTextOnShow);
        QString why;
        QVERIFY2(risesToTheTotals(texts, &why), qPrintable(why));
        QVERIFY(progressCounts(texts.last()).at(1) >= 1);
        QVERIFY(progressCounts(texts.last()).at(3) >= imageCount);
        QVERIFY(oneBar);
        const SyncMessage summary = finished.first().at(0).value<SyncMessage>();
        QVERIFY2(summary.text.contains(QStringLiteral("Uploaded %1 images").arg(imageCount)),
                 qPrintable(summary.text));
        const SnackBar* shown = SnackBar::current(home.get());
        QVERIFY(shown);
        QCOMPARE(shown->message(), summary.text);
        QVERIFY(firstBar.isNull() || !firstBar->isVisible());
        int visibleBars = 0;
        for (const SnackBar* bar : home->window()->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly)) {
            visibleBars += bar->isVisible() ? 1 : 0;
        }
        QCOMPARE(visibleBars, 1);
    }

    // A stored password the cloud refuses: the image documents cannot be added, the synchronisation
    // fails as a whole, and the person is told so in red instead of hearing nothing.
    void wholeFailureIsShownInRed() {
        const User user = signedInUser();
        auth().signOut();
        User wrong = user;
        wrong.id.reset();
        wrong.password = QStringLiteral("not-the-password");
        LocalDbServices store;
        await(store.deleteUsers());
        await(store.saveUser(wrong));
        unsyncedScanWithAnImage();

        const auto home = shownHome();
        QVERIFY(home);
        controller().updateSideMenuStackIndex(1);
        auto* history = qobject_cast<HistoryLayout*>(home->currentPage());
        QVERIFY(history);
        QSignalSpy finished(&SyncController::instance(), &SyncController::syncFinished);
        QTest::mouseClick(history->syncButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        const SyncMessage message = finished.first().at(0).value<SyncMessage>();
        QVERIFY2(message.text.startsWith(QStringLiteral("Sync failed: ")), qPrintable(message.text));
        QVERIFY(!message.text.contains(QStringLiteral("not-the-password")));
        QVERIFY(message.tone == MessageTone::Failure);
        QCOMPARE(SnackBar::current(home.get())->message(), message.text);
        QCOMPARE(SnackBar::current(home.get())->backgroundColor(), snackBarColor(MessageTone::Failure));
        // Nothing is lost: the scan waits for the next synchronisation.
        QVERIFY(!await(store.getAllHistory()).first().isSynced);
    }
};

QTEST_MAIN(TestHomeSync)
#include "tst_home_sync.moc"
