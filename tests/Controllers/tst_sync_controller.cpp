// What the synchronisation and the download after a sign-in tell the person, from their results.

#include "Controllers/SyncController.h"
#include "Utils/AppError.h"
#include "services/CloudServices.h"
#include "services/HttpError.h"

#include <QTest>

namespace {

// Successes come first, then failures, each as history before image: result(1, 1, 0, 1) holds two
// successes and one failed image.
SyncResult result(int successHistory, int successImage, int failedHistory, int failedImage) {
    SyncResult counts;
    counts.success = {successHistory, successImage};
    counts.failed = {failedHistory, failedImage};
    return counts;
}

} // namespace

// QTest stores column values in variants by their meta type, so SyncResult has to be declared
// before the first addColumn. The macro specialises a Qt template and must stand outside any
// namespace.
Q_DECLARE_METATYPE(SyncResult)

class TestSyncController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void summaryColourAndDuration_data() {
        QTest::addColumn<SyncResult>("upload");
        QTest::addColumn<SyncResult>("download");
        QTest::addColumn<MessageTone>("tone");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("nothingToSync");
        const SyncResult none = result(0, 0, 0, 0);
        // Two successes against one failure are green, while the next row has one against one and
        // is red, so a tie counts as a failure.
        QTest::newRow("2 uploads, 1 failure: green")
            << result(1, 1, 0, 1) << none << MessageTone::Success << 7 << false;
        QTest::newRow("1 upload, 1 failure: red")
            << result(0, 1, 0, 1) << none << MessageTone::Failure << 7 << false;
        QTest::newRow("failures only: red")
            << result(0, 0, 1, 0) << none << MessageTone::Failure << 7 << false;
        QTest::newRow("download only: green")
            << none << result(2, 3, 0, 0) << MessageTone::Success << 7 << false;
        // A single failed history entry with no success stands for a download that failed
        // altogether.
        QTest::newRow("download failed as a whole: red")
            << none << result(0, 0, 1, 0) << MessageTone::Failure << 7 << false;
        // The two directions are weighed together: one uploaded scan and one failed image make 1
        // against 1, which is red although the upload alone had no failure.
        QTest::newRow("successes and failures split across directions: red")
            << result(1, 0, 0, 0) << result(0, 0, 0, 1) << MessageTone::Failure << 7 << false;
        // With all eight counts at zero the tone is neutral and the message lasts 3 seconds
        // instead of 7.
        QTest::newRow("nothing to do") << none << none << MessageTone::Default << 3 << true;
    }
    void summaryColourAndDuration() {
        QFETCH(SyncResult, upload);
        QFETCH(SyncResult, download);
        QFETCH(MessageTone, tone);
        QFETCH(int, seconds);
        QFETCH(bool, nothingToSync);
        // The counts pass through the real formatter before the controller sees them, so a row
        // fails if either the totals or the choice of tone changes.
        const SyncSummary summary = CloudServices::getFormattedSyncInfo({upload, download});
        const SyncMessage message = SyncController::summaryMessage(summary);
        QVERIFY(message.tone == tone);
        QCOMPARE(message.seconds, seconds);
        if (nothingToSync) {
            QCOMPARE(message.text, QStringLiteral("No data to sync"));
        } else {
            // Checked first because two empty strings would satisfy the comparison below.
            QVERIFY(!summary.text.isEmpty());
            QCOMPARE(message.text, summary.text);
        }
    }

    void downloadAfterSignInTellsFailuresApart_data() {
        QTest::addColumn<SyncResult>("download");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("all downloaded") << result(2, 4, 0, 0) << true;
        // An empty cloud is a success: the outcome depends on failures, not on whether anything
        // arrived.
        QTest::newRow("nothing in the cloud") << result(0, 0, 0, 0) << true;
        // Unlike the summary above, successes do not outweigh failures here. Three downloaded
        // items and one failed image still give the error text.
        QTest::newRow("one image failed") << result(1, 2, 0, 1) << false;
        QTest::newRow("failed as a whole") << result(0, 0, 1, 0) << false;
    }
    void downloadAfterSignInTellsFailuresApart() {
        QFETCH(SyncResult, download);
        QFETCH(bool, succeeded);
        const SyncMessage message = SyncController::downloadMessage(download);
        QCOMPARE(message.text, succeeded ? QStringLiteral("Synced history downloaded")
                                         : QStringLiteral("Error downloading synced history"));
        QVERIFY(message.tone == (succeeded ? MessageTone::Success : MessageTone::Failure));
        // Both outcomes stay for 3 seconds, shorter than the 7 seconds of a summary with something
        // to report.
        QCOMPARE(message.seconds, 3);
    }

    // The progress line, the same for the command line and the window.
    void progressText_data() {
        // Each list holds exactly four numbers in the order of the text: scans done, scans in
        // total, images done, images in total. The test indexes 0 to 3 without checking the size.
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("text");
        QTest::newRow("under way") << QList<int>{3, 10, 40, 200}
                                   << QStringLiteral("Syncing: 3 of 10 scans, 40 of 200 images");
        // Zero totals are printed as they are, with no special wording.
        QTest::newRow("nothing known yet")
            << QList<int>{0, 0, 0, 0} << QStringLiteral("Syncing: 0 of 0 scans, 0 of 0 images");
        QTest::newRow("scans without images")
            << QList<int>{1, 1, 0, 0} << QStringLiteral("Syncing: 1 of 1 scans, 0 of 0 images");
        QTest::newRow("done") << QList<int>{2, 2, 5, 5}
                              << QStringLiteral("Syncing: 2 of 2 scans, 5 of 5 images");
    }
    void progressText() {
        QFETCH(QList<int>, counts);
        QFETCH(QString, text);
        QCOMPARE(SyncProgress::text(counts[0], counts[1], counts[2], counts[3]), text);
        // The window shows it as a plain message that outlasts a pause between two reports.
        const SyncMessage message =
            SyncController::progressMessage(counts[0], counts[1], counts[2], counts[3]);
        QCOMPARE(message.text, text);
        QVERIFY(message.tone == MessageTone::Default);
        // Only a lower bound is fixed, so the duration may be tuned as long as it stays above the
        // 3 seconds of the short messages.
        QVERIFY(message.seconds > 3);
    }

    // A synchronisation that failed as a whole says so in red, with the gist and nothing secret.
    void wholeFailureIsShownWithoutSecrets_data() {
        // The table carries only a number, and the test body builds the matching exception from
        // it.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("reason");
        // Status and reason phrase are shown, but nothing of the response body.
        QTest::newRow("refused by the cloud") << 0 << QStringLiteral("the cloud answered 403 Forbidden");
        QTest::newRow("no stored user") << 1 << QStringLiteral("User not found");
        QTest::newRow("store failure") << 2 << QStringLiteral("the local store could not be read or written");
        // An empty reason means that the exact wording is left open. Tone, duration, prefix and
        // the absence of the secret are still checked.
        QTest::newRow("a password in a state text") << 3 << QString();
    }
    void wholeFailureIsShownWithoutSecrets() {
        QFETCH(int, which);
        QFETCH(QString, reason);
        const QString secret = QStringLiteral("orchard-secret-7431");
        // The exceptions are built without being thrown. The pointer hides their type, so
        // failureMessage has to find out for itself which kind it was given.
        std::exception_ptr failure;
        switch (which) {
        case 0:
            // The secret sits in the response body, where a server might echo a token.
            failure = std::make_exception_ptr(
                HttpError(403, QStringLiteral("Forbidden"),
                          QByteArrayLiteral("{\"idToken\": \"orchard-secret-7431\"}")));
            break;
        case 1:
            failure =
                std::make_exception_ptr(AppError(AppError::Kind::State, QStringLiteral("User not found")));
            break;
        case 2:
            // Database errors have their text replaced by a fixed sentence, so neither the file
            // path nor the secret appended to it reaches the message.
            failure = std::make_exception_ptr(
                AppError(AppError::Kind::Database, QStringLiteral("disk I/O error in /home/ama/") + secret));
            break;
        default:
            // This is the same kind as case 1, whose text is shown word for word. The pair shows
            // that a state text may be passed on, but not the value of a password field inside it.
            failure = std::make_exception_ptr(
                AppError(AppError::Kind::State,
                         QStringLiteral("request with {\"password\": \"%1\"} refused").arg(secret)));
            break;
        }
        const SyncMessage message = SyncController::failureMessage(failure);
        QVERIFY(message.tone == MessageTone::Failure);
        QCOMPARE(message.seconds, 7);
        QVERIFY(message.text.startsWith(QStringLiteral("Sync failed: ")));
        // On failure the whole message is printed, which shows where the secret came through.
        QVERIFY2(!message.text.contains(secret), qPrintable(message.text));
        if (!reason.isEmpty()) {
            QCOMPARE(message.text, QStringLiteral("Sync failed: ") + reason);
        }
    }
};

// No widget is created, so a core application without a display is enough. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSyncController)
#include "tst_sync_controller.moc"
