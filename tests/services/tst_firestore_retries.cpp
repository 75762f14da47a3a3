// Document-store requests through the sync requests, against the real emulators behind a front that
// fails the requests the test names.

#include "entities/History.h"
#include "peers/CloudEmulators.h"
#include "peers/ScriptPeerProcess.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/FirestoreServices.h"
#include "services/HttpError.h"
#include "services/InMemoryTokenStore.h"
#include "services/SyncRequests.h"
#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

using support::await;

// One sign-up and one front serve all rows. Each row stores its document under a user token of its
// own, so the count of stored documents starts from none.
class TestFirestoreRetries : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    // Declared after the emulators, so it is destroyed before the store it passes requests to.
    std::unique_ptr<ScriptPeerProcess> m_front;
    int m_nextToken = 1;

    // Replaces nothing in the client: the faults are posted to a path of the front itself, which
    // acknowledges them with 204. An empty list is sent to end the faults before reading back.
    void injectFaults(const QJsonArray& faults) {
        QCOMPARE(cloud_peers::call("POST", QUrl(m_front->baseUrl() + QStringLiteral("/__front/faults")),
                                   QJsonDocument(faults).toJson(QJsonDocument::Compact)),
                 204);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        // Needs the running store emulator, whose host it is given as its argument.
        m_front = std::make_unique<ScriptPeerProcess>(QStringLiteral("flaky_front/flaky_front.py"),
                                                      QStringList{m_firestore.host()});
        QVERIFY(m_front->isRunning());
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_auth.host().toUtf8());
        qputenv("FIRESTORE_EMULATOR_HOST", m_front->baseUrl().mid(7).toUtf8());
        qputenv("VERDALIS_FIREBASE_PROJECT_ID", cloud_peers::projectId.toUtf8());
        // Read after the three variables above are set, since both clients are initialized from
        // these settings.
        const FirebaseSettings settings = FirebaseSettings::load();
        FirebaseAuthClient::initialize(settings, std::make_shared<InMemoryTokenStore>());
        FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
        await(FirebaseAuthClient::instance()->signUp(QStringLiteral("retries@example.com"),
                                                     QStringLiteral("orchard-secret-7431")));
    }

    // Adding a scan document while the store fails for a passing reason: tried again, and the
    // document is there once; any other failure ends it at once.
    void scanDocumentThroughFaults_data() {
        QTest::addColumn<QJsonArray>("faults");
        // Counts the tries SyncRequests makes, not the sends on the wire; the two differ when a
        // connection is dropped.
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("failStatus"); // -1: success
        QTest::addColumn<int>("documents");
        const auto status = [](int code) {
            return QJsonObject{{QStringLiteral("status"), code}};
        };
        QTest::newRow("503") << QJsonArray{status(503)} << 2 << -1 << 1;
        QTest::newRow("429, then 500") << QJsonArray{status(429), status(500)} << 3 << -1 << 1;
        // Three failures use up the three tries, and the error that comes out is the last one,
        // 502, not the first.
        QTest::newRow("500, 503, 502") << QJsonArray{status(500), status(503), status(502)} << 3 << 502 << 0;
        const QJsonObject drop{{QStringLiteral("drop"), true}};
        // The network layer sends a request once more by itself when its connection closes
        // unanswered: that second send finds the document made.
        QTest::newRow("answer lost") << QJsonArray{drop} << 1 << -1 << 1;
        // Both drops fall into the first try, which the network layer sends twice; the second try
        // gets its answer. With a 503 added, as in the next row, it takes a third.
        QTest::newRow("answer lost twice") << QJsonArray{drop, drop} << 2 << -1 << 1;
        QTest::newRow("answer lost, then 503") << QJsonArray{drop, drop, status(503)} << 3 << -1 << 1;
        QTest::newRow("400 is not tried again") << QJsonArray{status(400)} << 1 << 400 << 0;
    }
    void scanDocumentThroughFaults() {
        QFETCH(QJsonArray, faults);
        QFETCH(int, attempts);
        QFETCH(int, failStatus);
        QFETCH(int, documents);
        const QString token = QStringLiteral("retry-user-%1").arg(m_nextToken++);
        History history(QStringLiteral("North block"), 3, 1, 1, 1);
        history.id = 7;
        SyncRequestSettings settings;
        // Keeps the waits between tries short.
        settings.backoffBaseMs = 10;
        SyncRequests requests(settings);
        FirestoreServices store;
        // Chosen once, outside the function that is run again for each try, so that every try
        // names the same document. With a new id each time, a lost answer would lead to a second
        // document.
        const QString documentId = FirestoreClient::newDocumentId();
        injectFaults(faults);
        try {
            const FirestoreDocument added =
                await(requests.run<FirestoreDocument>([&store, token, history, documentId] {
                    return store.addHistory(token, history.toJson(), documentId);
                }));
            // Only a success gets here, so a row that expects a failure status fails at this line.
            // In the same way an error in a row with -1 fails in the catch below.
            QCOMPARE(failStatus, -1);
            // Also when the add found the document made by an earlier send of it.
            QCOMPARE(added.id(), documentId);
            QVERIFY(added.createdAtNanoseconds() > 0);
        } catch (const HttpError& error) {
            QCOMPARE(error.status(), failStatus);
        }
        injectFaults(QJsonArray());
        QCOMPARE(requests.attemptsMade(), attempts);
        // Read directly from the store, past SyncRequests, so the outcome is judged by what was
        // really stored.
        const QList<FirestoreDocument> stored = await(store.getAllHistory(token));
        QCOMPARE(stored.size(), documents);
        if (documents == 1) {
            QCOMPARE(stored.first().id(), documentId);
            QCOMPARE(stored.first().fields.value(QStringLiteral("scanName")).toString(), history.scanName);
        }
    }
};

QTEST_GUILESS_MAIN(TestFirestoreRetries)
#include "tst_firestore_retries.moc"
