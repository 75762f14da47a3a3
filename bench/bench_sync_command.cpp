// The whole "verdalis sync" of 200 images of 5 MB, as a user runs it (the real program, from start to
// exit, its store seeded here), against the official CLI's "s3 cp --recursive" of the same files to
// the same object store peer, side by side in one run, both with their own defaults. The document
// store is the Firestore emulator behind a front that counts its requests; sign-in is the Auth
// emulator.
// Goals: at most 1.1 times the CLI's wall time; at most 100 MB of image bytes held at once, measured
// as the program's peak resident memory above its idle figure (the same program run again with
// nothing left to send).
// VERDALIS_BENCH_PROGRAM names another build of the program to measure (an earlier one, say), and
// VERDALIS_BENCH_LOG a file for its output.

#include "bench_process.h"
#include "peers/CloudEmulators.h"
#include "peers/CloudPeerEnvironment.h"
#include "peers/ScriptPeerProcess.h"
#include "peers/s3/S3PeerProcess.h"
#include "services/FirebaseAuthClient.h"
#include "services/LocalDbServices.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"
#include "support/StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <vector>


using support::await;

namespace {

constexpr int kScans = 4;
constexpr int kImagesPerScan = 50;
constexpr int kImageCount = kScans * kImagesPerScan;
constexpr qint64 kImageSize = 5'000'000;
const QString kToken = QStringLiteral("benchSyncUserToken01");
const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("orchard-secret-7431");

class Rig {
public:
    Rig() : m_folder(support::freshDirectory()) {
        for (const char* name : {"store", "keys", "temporary", "files"}) {
            QDir().mkpath(path(name));
        }
        qputenv("VERDALIS_DATA_DIR", path("store").toUtf8());
        qputenv("VERDALIS_KEY_DIR", path("keys").toUtf8());
        qputenv("VERDALIS_SETTINGS_FILE", path("keys/none.ini").toUtf8());
        qputenv("VERDALIS_FIREBASE_API_KEY", "AIzaTestOnlyKey-0123456789abcdefghijkl");
        qputenv("TMPDIR", path("temporary").toUtf8());
        if (!m_auth.start() || !m_firestore.start()) {
            qFatal("the emulators do not start: %s %s", qPrintable(m_auth.failure()),
                   qPrintable(m_firestore.failure()));
        }
        m_front = std::make_unique<ScriptPeerProcess>(QStringLiteral("flaky_front/flaky_front.py"),
                                                      QStringList{m_firestore.host()});
        if (!m_front->isRunning() || !m_s3.isRunning()) {
            qFatal("the front or the object store peer does not start: %s", qPrintable(m_s3.failure()));
        }
        cloud_peers::useCloudPeers(m_auth.host(), m_front->baseUrl().mid(int(qstrlen("http://"))), m_s3);
        // The program's own waits between attempts.
        qunsetenv("VERDALIS_SYNC_BACKOFF_BASE_MS");
        qunsetenv("VERDALIS_SYNC_BACKOFF_CAP_MS");
        await(FirebaseAuthClient::instance()->signUp(kEmail, kPassword));

        LocalDbServices store;
        await(store.saveUser(User{std::nullopt, QStringLiteral("Bench"), kEmail, kPassword, kToken}));
        // Incompressible bytes behind a JPEG start, as pictures are.
        QByteArray bytes(kImageSize, Qt::Uninitialized);
        for (int scan = 0; scan < kScans; ++scan) {
            const History saved = await(
                store.saveScan(History(QStringLiteral("Bench block %1").arg(scan), kImagesPerScan, 0, 0, 0)));
            for (int index = 0; index < kImagesPerScan; ++index) {
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                                      bytes.size() / 4);
                bytes[0] = char(0xFF);
                bytes[1] = char(0xD8);
                support::ImageFields fields = support::cloudImageFields();
                fields.latitude += index / 1000.0;
                await(store.saveScanImages(support::scanImageItem(*saved.id, bytes, fields)));
                QFile file(
                    QDir(path("files")).filePath(QStringLiteral("image-%1-%2.jpg").arg(scan).arg(index)));
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                    qFatal("cannot write the images");
                }
            }
        }
    }

    QString path(const char* name) const { return m_folder->filePath(QString::fromLatin1(name)); }
    const S3PeerProcess& s3() const { return m_s3; }
    // Requests the document store received so far.
    qsizetype documentRequests() const {
        return QJsonDocument::fromJson(
                   S3PeerProcess::curl(
                       {QStringLiteral("-s"), m_front->baseUrl() + QStringLiteral("/__front/log")}))
            .array()
            .size();
    }
    qsizetype fileUploads() const {
        return m_s3.uploadsUnder(QStringLiteral("verdalis-qox-test/%1/").arg(kToken)).size();
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    std::unique_ptr<ScriptPeerProcess> m_front;
    S3PeerProcess m_s3;
};

Rig& rig() {
    static Rig instance;
    return instance;
}

using bench_process::ProcessRun;

QByteArray programPath() {
    const QByteArray chosen = qgetenv("VERDALIS_BENCH_PROGRAM");
    return chosen.isEmpty() ? QByteArrayLiteral(VERDALIS_BINARY_DIR "/verdalis") : chosen;
}

// Runs `verdalis sync` to its end, its output to a file.
ProcessRun runSync() {
    const QByteArray chosenLog = qgetenv("VERDALIS_BENCH_LOG");
    const QByteArray log = chosenLog.isEmpty() ? rig().path("sync.log").toLocal8Bit() : chosenLog;
    return bench_process::runToEnd(programPath(), {QByteArrayLiteral("sync")}, log, 5000);
}

double awsSeconds = 0;

void BM_AwsCliCopyRecursive(benchmark::State& state) {
    Rig& r = rig();
    if (QStandardPaths::findExecutable(QStringLiteral("aws")).isEmpty()) {
        state.SkipWithError("awscli is not installed");
        return;
    }
    static int run = 0;
    for (auto _ : state) {
        QProcess aws;
        aws.setProcessEnvironment(S3PeerProcess::awsCliEnvironment());
        QElapsedTimer timer;
        timer.start();
        aws.start(QStringLiteral("aws"),
                  {QStringLiteral("--endpoint-url"), r.s3().endpoint(), QStringLiteral("s3"),
                   QStringLiteral("cp"), QStringLiteral("--recursive"), QStringLiteral("--only-show-errors"),
                   QStringLiteral("--acl"), QStringLiteral("public-read"), r.path("files"),
                   QStringLiteral("s3://tessarfold-storage/awscli-%1/").arg(run++)});
        aws.waitForFinished(-1);
        awsSeconds = timer.nsecsElapsed() / 1e9;
        if (aws.exitCode() != 0) {
            state.SkipWithError(aws.readAllStandardError().constData());
            return;
        }
        state.SetIterationTime(awsSeconds);
    }
    state.counters["images"] = kImageCount;
    state.counters["MB/s"] = kImageCount * kImageSize / 1e6 / awsSeconds;
}

void BM_VerdalisSync(benchmark::State& state) {
    Rig& r = rig();
    ProcessRun sync;
    const qsizetype documentsBefore = r.documentRequests();
    const qsizetype filesBefore = r.fileUploads();
    for (auto _ : state) {
        sync = runSync();
        if (sync.exitCode != 0) {
            state.SkipWithError("verdalis sync failed (see sync.log in the benchmark's folder)");
            return;
        }
        state.SetIterationTime(sync.seconds);
    }
    const qsizetype documents = r.documentRequests() - documentsBefore;
    const qsizetype files = r.fileUploads() - filesBefore;
    // The same program again, with everything sent: its idle figure.
    const ProcessRun idle = runSync();
    state.counters["images"] = kImageCount;
    state.counters["MB/s"] = kImageCount * kImageSize / 1e6 / sync.seconds;
    state.counters["peak_RSS_MB"] = sync.peakMegabytes;
    state.counters["idle_RSS_MB"] = idle.peakMegabytes;
    state.counters["image_MB_above_idle"] = sync.peakMegabytes - idle.peakMegabytes;
    state.counters["requests_per_image"] = double(documents + files) / kImageCount;
    state.counters["document_requests"] = double(documents);
    state.counters["file_uploads"] = double(files);
    if (awsSeconds > 0) {
        state.counters["times_awscli"] = sync.seconds / awsSeconds;
    }
}

BENCHMARK(BM_AwsCliCopyRecursive)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_VerdalisSync)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    rig();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
