// `verdalis sync` killed with SIGKILL at random moments over a sync of 20 images of about 2 MB, against
// the Auth and Firestore emulators and the S3 peer, with a second device (sync_device) syncing between
// the kills; then run to its end.

#include "peers/CloudEmulators.h"
#include "peers/CloudPeerEnvironment.h"
#include "peers/s3/S3PeerProcess.h"
#include "peers/sync_device/DeviceStore.h"
#include "services/DOSpacesServices.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/LocalDbServices.h"
#include "services/S3Client.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"
#include "support/StoreFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <csignal>

using support::await;

namespace {

const QString apiKey = QStringLiteral("AIzaTestOnlyKey-0123456789abcdefghijkl");
const QString email = QStringLiteral("kills@example.com");
const QString password = QStringLiteral("orchard-secret-7431");

constexpr int kScans = 4;
constexpr int kImagesPerScan = 5;
constexpr int kKills = 8;

// About 2 MB that differ for every scan and image.
QByteArray largeImage(int scan, int index) {
    QByteArray bytes = device_store::imageBytes(scan, index);
    quint32 state = quint32(scan) * 7919u + quint32(index) * 104729u + 17u;
    bytes.reserve(2'000'000);
    while (bytes.size() < 2'000'000) {
        state = state * 1664525u + 1013904223u;
        bytes.append(char(state >> 24));
    }
    return bytes;
}

QList<FirestoreDocument> allDocuments(const QString& token, const QString& collection) {
    return await(FirestoreClient::instance()->runQuery(
        {QStringLiteral("users"), token},
        QJsonObject{{QStringLiteral("from"),
                     QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collection}}}}}));
}

} // namespace

class TestSyncKills : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    std::unique_ptr<S3PeerProcess> m_s3;
    std::unique_ptr<QTemporaryDir> m_folder;
    const QString m_token = QStringLiteral("killedSyncUser0001");

    QString folder(const QString& name) const { return m_folder->filePath(name); }

    QProcessEnvironment environment(const QString& store) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), store);
        environment.insert(QStringLiteral("TMPDIR"), folder(QStringLiteral("temporary")));
        return environment;
    }

    // One run of a program of the build against a store; its exit code, -1 when it did not end.
    int run(const QString& program, const QString& store, const QStringList& arguments,
            QByteArray* out = nullptr) {
        QProcess process;
        process.setProcessEnvironment(environment(store));
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/") + program, arguments);
        if (!process.waitForFinished(180'000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (out) {
            *out = process.readAllStandardOutput();
        }
        if (process.exitCode() != 0) {
            qWarning().noquote() << program << arguments << "said:" << process.readAllStandardError();
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Starts `verdalis sync` and kills it `delayMs` after the object store has received `files` more
    // uploads: aimed at the program's own progress, not at a time measured earlier, so that the kills
    // fall inside the sync however loaded the machine is. Whether it was killed (it may end first).
    bool syncAndKill(qsizetype files, int delayMs) {
        const QString prefix = QStringLiteral("verdalis-qox-test/%1/").arg(m_token);
        const qsizetype before = m_s3->uploadsUnder(prefix).size();
        QProcess process;
        process.setProcessEnvironment(environment(folder(QStringLiteral("device"))));
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), {QStringLiteral("sync")});
        if (!process.waitForStarted(10'000)) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (process.state() == QProcess::Running && m_s3->uploadsUnder(prefix).size() < before + files &&
               clock.elapsed() < 60'000) {
            process.waitForFinished(5);
        }
        QThread::msleep(ulong(delayMs));
        const bool killed = process.state() == QProcess::Running;
        if (killed) {
            ::kill(pid_t(process.processId()), SIGKILL);
        }
        process.waitForFinished(30'000);
        return killed && process.exitStatus() == QProcess::CrashExit;
    }

    int syncedImages() {
        LocalDbServices store;
        int synced = 0;
        for (const History& scan : await(store.getAllHistory())) {
            for (const Image& image : await(store.getImageSummariesForHistory(*scan.id))) {
                synced += image.isSynced && image.url ? 1 : 0;
            }
        }
        return synced;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis")));
        m_folder = support::freshDirectory();
        for (const QString& name : {QStringLiteral("device"), QStringLiteral("other"), QStringLiteral("keys"),
                                    QStringLiteral("temporary")}) {
            QVERIFY(QDir().mkpath(folder(name)));
        }
        // This process and the programs it starts share the store of the first device, its key and
        // the peers.
        qputenv("VERDALIS_DATA_DIR", folder(QStringLiteral("device")).toUtf8());
        qputenv("VERDALIS_KEY_DIR", folder(QStringLiteral("keys")).toUtf8());
        qputenv("VERDALIS_SETTINGS_FILE", folder(QStringLiteral("keys/none.ini")).toUtf8());
        qputenv("VERDALIS_FIREBASE_API_KEY", apiKey.toUtf8());
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        m_s3 = std::make_unique<S3PeerProcess>();
        QVERIFY2(m_s3->isRunning(), qPrintable(m_s3->failure()));
        cloud_peers::useCloudPeers(m_auth.host(), m_firestore.host(), *m_s3);
        await(FirebaseAuthClient::instance()->signUp(email, password));

        LocalDbServices store;
        await(store.saveUser(User{std::nullopt, QStringLiteral("Kofi"), email, password, m_token}));
        for (int scan = 0; scan < kScans; ++scan) {
            const History saved =
                await(store.saveScan(History(QStringLiteral("Block %1").arg(scan), kImagesPerScan, 0, 0, 0)));
            for (int index = 0; index < kImagesPerScan; ++index) {
                support::ImageFields fields = support::cloudImageFields();
                fields.latitude += index / 1000.0;
                await(
                    store.saveScanImages(support::scanImageItem(*saved.id, largeImage(scan, index), fields)));
            }
        }
        QCOMPARE(run(QStringLiteral("tests/sync_device"), folder(QStringLiteral("other")),
                     {QStringLiteral("sign-in"), email, password, m_token}),
                 0);
    }

    void killedSyncsLeaveOneDocumentPerRecordAndNoCopies() {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo() << "kill moments drawn with seed" << seed;
        QRandomGenerator random(seed);
        int cutOff = 0;
        for (int kill = 0; kill < kKills && syncedImages() < kScans * kImagesPerScan; ++kill) {
            const int before = syncedImages();
            const int left = kScans * kImagesPerScan - before;
            const bool killed = syncAndKill(random.bounded(1, left + 1), int(random.bounded(0, 150)));
            const int after = syncedImages();
            qInfo() << "kill" << kill << (killed ? "killed" : "ended") << "with" << after << "of"
                    << kScans * kImagesPerScan << "images synced";
            cutOff += killed && after < kScans * kImagesPerScan && after >= before ? 1 : 0;
            // The other device syncs while this one is cut off.
            QCOMPARE(run(QStringLiteral("tests/sync_device"), folder(QStringLiteral("other")),
                         {QStringLiteral("sync")}),
                     0);
        }
        QVERIFY2(cutOff >= 2, "fewer than two syncs were killed before their end");

        QByteArray printed;
        QCOMPARE(run(QStringLiteral("verdalis"), folder(QStringLiteral("device")), {QStringLiteral("sync")},
                     &printed),
                 0);
        QCOMPARE(syncedImages(), kScans * kImagesPerScan);

        // Exactly one document per scan and per image, each image's with its address, and one object
        // per image.
        const QList<FirestoreDocument> scans = allDocuments(m_token, QStringLiteral("historys"));
        QCOMPARE(scans.size(), kScans);
        QSet<qint64> scanIds;
        for (const FirestoreDocument& document : scans) {
            scanIds.insert(document.fields.value(QStringLiteral("id")).toLongLong());
        }
        QCOMPARE(scanIds.size(), kScans);
        const QList<FirestoreDocument> images = allDocuments(m_token, QStringLiteral("images"));
        QCOMPARE(images.size(), kScans * kImagesPerScan);
        QSet<qint64> imageIds;
        for (const FirestoreDocument& document : images) {
            imageIds.insert(document.fields.value(QStringLiteral("id")).toLongLong());
            QVERIFY(!document.fields.value(QStringLiteral("url")).toString().isEmpty());
        }
        QCOMPARE(imageIds.size(), kScans * kImagesPerScan);
        const QStringList objects = await(
            DOSpacesServices::client()->listAllKeys(QStringLiteral("verdalis-qox-test/%1/").arg(m_token)));
        QCOMPARE(objects.size(), kScans * kImagesPerScan);

        // No upload copy is left behind.
        QCOMPARE(QDir(folder(QStringLiteral("temporary"))).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList());

        // One more sync of the other device, and it holds every picture as this one does.
        QCOMPARE(run(QStringLiteral("tests/sync_device"), folder(QStringLiteral("other")),
                     {QStringLiteral("sync")}),
                 0);
        QByteArray dumped;
        QCOMPARE(run(QStringLiteral("tests/sync_device"), folder(QStringLiteral("other")),
                     {QStringLiteral("dump")}, &dumped),
                 0);
        QCOMPARE(QJsonDocument::fromJson(dumped.trimmed().split('\n').last()).object(),
                 await(device_store::dump()));
    }
};

QTEST_GUILESS_MAIN(TestSyncKills)
#include "tst_sync_kills.moc"
