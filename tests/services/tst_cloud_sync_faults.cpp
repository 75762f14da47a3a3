// An upload of local data while the object store and the document store fail for passing reasons:
// the real Auth and Firestore emulators (the latter behind a front that fails the requests the test
// names) and the S3 peer.

#include "entities/Image.h"
#include "peers/CloudEmulators.h"
#include "peers/CloudPeerEnvironment.h"
#include "peers/ScriptPeerProcess.h"
#include "peers/s3/S3PeerProcess.h"
#include "peers/sync_device/DeviceStore.h"
#include "services/CloudServices.h"
#include "services/DOSpacesServices.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/InMemoryTokenStore.h"
#include "services/LocalDbServices.h"
#include "services/S3Client.h"
#include "support/Await.h"
#include "support/Guarded.h"
#include "support/StoreFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using support::await;

namespace {

const QString email = QStringLiteral("faults@example.com");
const QString password = QStringLiteral("orchard-secret-7431");

QList<FirestoreDocument> allDocuments(const QString& token, const QString& collection) {
    return await(FirestoreClient::instance()->runQuery(
        {QStringLiteral("users"), token},
        QJsonObject{{QStringLiteral("from"),
                     QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collection}}}}}));
}

// A fault of the object store for the first upload under the prefix, its answer held back a second so
// that every attempt is signed in a second of its own.
QJsonObject storeFault(const QString& prefix, int status) {
    QJsonObject fault{{QStringLiteral("prefix"), prefix}, {QStringLiteral("delayMs"), 1000}};
    if (status == 0) {
        fault.insert(QStringLiteral("drop"), true);
    } else {
        fault.insert(QStringLiteral("status"), status);
    }
    return fault;
}

} // namespace

class TestCloudSyncFaults : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    std::unique_ptr<ScriptPeerProcess> m_front;
    std::unique_ptr<S3PeerProcess> m_s3;
    std::unique_ptr<QTemporaryDir> m_folder;
    const QString m_token = QStringLiteral("faultUserToken0001");

    // What has ended of the peers, for the failure of a test that needed them.
    QString peersReport() {
        return support::joinedReports({m_auth.endedReport(QStringLiteral("Auth emulator")),
                                       m_firestore.endedReport(QStringLiteral("Firestore emulator")),
                                       m_front ? m_front->endedReport() : QString(),
                                       m_s3 ? m_s3->endedReport() : QString()});
    }

    void guarded(const std::function<void()>& body) {
        support::guarded(body, [this] { return peersReport(); });
    }

private Q_SLOTS:
    void initTestCase() {
        m_folder = support::freshDirectory();
        qputenv("VERDALIS_DATA_DIR", m_folder->filePath(QStringLiteral("device")).toUtf8());
        QDir().mkpath(m_folder->filePath(QStringLiteral("uploads")));
        qputenv("TMPDIR", m_folder->filePath(QStringLiteral("uploads")).toUtf8());
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        m_front = std::make_unique<ScriptPeerProcess>(QStringLiteral("flaky_front/flaky_front.py"),
                                                      QStringList{m_firestore.host()});
        QVERIFY(m_front->isRunning());
        m_s3 = std::make_unique<S3PeerProcess>();
        QVERIFY2(m_s3->isRunning(), qPrintable(m_s3->failure()));
        cloud_peers::useCloudPeers(m_auth.host(), m_front->baseUrl().mid(int(qstrlen("http://"))), *m_s3);
        guarded([&] {
            await(FirebaseAuthClient::instance()->signUp(email, password));
            await(LocalDbServices().saveUser(
                User{std::nullopt, QStringLiteral("Yaa"), email, password, m_token}));
        });
    }

    // Each scan's image meets its own faults of the object store; the documents' writes lose answers
    // and meet a 503. Nothing is lost or doubled, the counts are true, and no file upload is tried more
    // than three times.
    void uploadThroughPassingFaults() {
        guarded([&] {
            struct Planned {
                QString name;
                int images;
                QList<int> faults; // statuses of the file uploads' failures, 0 for a lost answer
                int attempts;      // per image
                bool uploaded;
            };
            const QList<Planned> plan{
                {QStringLiteral("500 once"), 1, {500}, 2, true},
                {QStringLiteral("503, then 429"), 1, {503, 429}, 3, true},
                // The network layer sends a request once more by itself when its connection closes
                // unanswered, so the answer is lost twice for one attempt.
                {QStringLiteral("answer lost"), 1, {0, 0}, 2, true},
                {QStringLiteral("503 three times"), 1, {503, 503, 503}, 3, false},
                {QStringLiteral("no faults"), 3, {}, 1, true},
            };
            QJsonArray storeFaults;
            QList<History> scans;
            for (int i = 0; i < plan.size(); ++i) {
                scans.append(await(device_store::addScan(plan[i].name, plan[i].images, 90 + i)));
                const QString prefix =
                    QStringLiteral("verdalis-qox-test/%1/%2/").arg(m_token).arg(*scans.last().id);
                for (const int status : plan[i].faults) {
                    storeFaults.append(storeFault(prefix, status));
                }
            }
            m_s3->injectFaults(storeFaults);
            // The batch of documents that holds one scan's loses its answer (stored, then the connection
            // closed), and the one that holds an image of another meets a 503. A batch may hold both, and is
            // still through within its three attempts.
            const auto documentFault = [](const QString& part, bool lost) {
                QJsonObject fault{{QStringLiteral("match"), QJsonArray{QStringLiteral(":commit"), part}}};
                fault.insert(lost ? QStringLiteral("drop") : QStringLiteral("status"),
                             lost ? QJsonValue(true) : QJsonValue(503));
                return fault;
            };
            const QString imageOfScan = QStringLiteral("\"historyId\":{\"integerValue\":\"%1\"}");
            const QJsonArray documentFaults{documentFault(QStringLiteral("\"no faults\""), true),
                                            documentFault(QStringLiteral("\"no faults\""), true),
                                            documentFault(imageOfScan.arg(*scans[1].id), false)};
            QCOMPARE(cloud_peers::call("POST", QUrl(m_front->baseUrl() + QStringLiteral("/__front/faults")),
                                       QJsonDocument(documentFaults).toJson(QJsonDocument::Compact)),
                     204);

            const SyncResult result = await(CloudServices::uploadLocalData(m_token));
            // Every fault was met.
            const QJsonArray passed =
                QJsonDocument::fromJson(
                    S3PeerProcess::curl(
                        {QStringLiteral("-s"), m_front->baseUrl() + QStringLiteral("/__front/log")}))
                    .array();
            int lost = 0;
            int refused = 0;
            for (const QJsonValue& request : passed) {
                const QJsonValue answer = request.toObject().value(QLatin1String("answer"));
                lost += answer == QJsonValue(QStringLiteral("dropped")) ? 1 : 0;
                refused += answer == QJsonValue(503) ? 1 : 0;
            }
            QCOMPARE(lost, 2);
            QCOMPARE(refused, 1);
            QCOMPARE(
                cloud_peers::call("POST", QUrl(m_front->baseUrl() + QStringLiteral("/__front/faults")), "[]"),
                204);
            m_s3->injectFaults(QJsonArray());

            int images = 0;
            int failedImages = 0;
            for (const Planned& planned : plan) {
                images += planned.images;
                failedImages += planned.uploaded ? 0 : planned.images;
            }
            QCOMPARE(result.toMap(),
                     (SyncResult{{int(plan.size()), images - failedImages}, {0, failedImages}}.toMap()));

            // One document per scan and per uploaded image, however often its write was sent; none for an
            // image whose file is not up.
            QCOMPARE(allDocuments(m_token, QStringLiteral("historys")).size(), plan.size());
            const QList<FirestoreDocument> imageDocuments = allDocuments(m_token, QStringLiteral("images"));
            QCOMPARE(imageDocuments.size(), images - failedImages);

            LocalDbServices store;
            for (int i = 0; i < plan.size(); ++i) {
                const QString prefix =
                    QStringLiteral("verdalis-qox-test/%1/%2/").arg(m_token).arg(*scans[i].id);
                // Per key: the attempts, each signed in a second of its own.
                QHash<QString, QSet<QString>> signaturesByKey;
                for (const QJsonValue& value : m_s3->uploadsUnder(prefix)) {
                    const QJsonObject upload = value.toObject();
                    signaturesByKey[upload.value(QLatin1String("key")).toString()].insert(
                        upload.value(QLatin1String("signature")).toString());
                }
                QCOMPARE(signaturesByKey.size(), plan[i].images);
                for (const QSet<QString>& signatures : std::as_const(signaturesByKey)) {
                    QCOMPARE(signatures.size(), plan[i].attempts);
                }
                const QStringList objects = await(DOSpacesServices::client()->listAllKeys(prefix));
                QCOMPARE(objects.size(), plan[i].uploaded ? plan[i].images : 0);

                // No image lost: every record keeps its bytes; an uploaded one has its address, whose object
                // holds those bytes.
                const QList<Image> stored = await(store.getImagesForHistory(*scans[i].id));
                QStringList digests;
                QStringList expectedDigests;
                for (int index = 0; index < plan[i].images; ++index) {
                    expectedDigests.append(device_store::digest(device_store::imageBytes(90 + i, index)));
                }
                for (const Image& image : stored) {
                    digests.append(device_store::digest(image.scanImage));
                }
                digests.sort();
                expectedDigests.sort();
                QCOMPARE(digests, expectedDigests);
                for (const Image& image : stored) {
                    QCOMPARE(image.isSynced, plan[i].uploaded);
                    QCOMPARE(bool(image.url), plan[i].uploaded);
                    if (image.url) {
                        QVERIFY(objects.contains(image.url->section(QLatin1Char('/'), -4)));
                        QCOMPARE(
                            S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("--fail"), *image.url}),
                            image.scanImage);
                    }
                }
            }
            int withAddress = 0;
            for (const FirestoreDocument& document : imageDocuments) {
                withAddress += document.fields.value(QStringLiteral("url")).toString().isEmpty() ? 0 : 1;
            }
            QCOMPARE(withAddress, images - failedImages);
        });
    }
};

QTEST_GUILESS_MAIN(TestCloudSyncFaults)
#include "tst_cloud_sync_faults.moc"
