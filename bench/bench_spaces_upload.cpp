// Uploading 200 images of 5 MB to the object store peer, against the official
// CLI's "s3 cp --recursive" of the same files to the same peer, in one run:
// - our wall time (goal: at most 1.2 times the CLI's);
// - the image bytes our process holds at once (goal: at most 100 MB).
// Ours reads each file and uploads it with
// DOSpacesServices::uploadHistoryImage through SyncRequests, eight requests in
// flight, as a synchronisation does; a few more lanes than requests read and
// write the next files meanwhile. The CLI runs with its own defaults, and with
// eight requests at a time.

#include "peers/s3/S3PeerProcess.h"
#include "services/DOSpacesServices.h"
#include "services/LocalDbServices.h"
#include "services/SyncRequests.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>
#include <qcoro/qcorofuture.h>
#include <sys/resource.h>
#include <vector>

using support::await;

namespace {

// The size is a multiple of four, so the rig's 32-bit random numbers fill each image to its last
// byte. Together the images make 200 × 5,000,000 bytes = 1000 MB, so a run of 10 s reports 100
// MB/s.
constexpr int kImageCount = 200;
constexpr qint64 kImageSize = 5'000'000;
// Used both as the limit given to SyncRequests and as the CLI's second argument, so that the two
// eight-request runs stay comparable when it changes.
constexpr int kInFlight = 8;
// Each lane holds at most one image's bytes, from reading the file until its
// upload has ended (the upload itself lets go of them once its file is written).
constexpr int kLanes = 12;

// The members are built before the constructor's body runs, so m_source gets its folder before
// TMPDIR is changed. The source images therefore lie outside m_temporary, and removeUploadFiles
// cannot delete them.
class Rig {
public:
    Rig() {
        m_data = support::freshDirectory();
        m_temporary = support::freshDirectory();
        // Both variables are set before the first LocalDbServices is created and before any upload
        // starts.
        qputenv("VERDALIS_DATA_DIR", m_data->path().toUtf8());
        qputenv("TMPDIR", m_temporary->path().toUtf8());
        if (!m_peer.isRunning()) {
            qFatal("%s", qPrintable(m_peer.failure()));
        }
        DOSpacesServices::useSettings(m_peer.clientSettings());
        LocalDbServices db;
        await(db.saveUser(User{std::nullopt, QStringLiteral("Bench"), QStringLiteral("bench@example.com"),
                               QStringLiteral("secret1"), QStringLiteral("benchUserToken0001")}));
        // Incompressible bytes, as JPEG files are.
        QByteArray bytes(kImageSize, Qt::Uninitialized);
        // One buffer is refilled for each image, so the contents differ while the setup holds a
        // single image. The names run from image-000.jpg to image-199.jpg.
        for (int i = 0; i < kImageCount; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            QFile file(m_source.filePath(QStringLiteral("image-%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                qFatal("cannot write the images");
            }
            m_files.append(file.fileName());
        }
    }

    const QStringList& files() const { return m_files; }
    QString sourceFolder() const { return m_source.path(); }
    const S3PeerProcess& peer() const { return m_peer; }
    // Clears the .jpg files left in the temporary folder. The caller does this after reading its
    // timer, so the deletions are not measured.
    void removeUploadFiles() {
        for (const QString& name :
             QDir(m_temporary->path()).entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
            QFile::remove(QDir(m_temporary->path()).filePath(name));
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_temporary;
    QTemporaryDir m_source;
    S3PeerProcess m_peer;
    QStringList m_files;
};

// Built on the first call and shared by the benchmarks. They call it before starting a timer,
// which keeps writing the 1000 MB of images out of the results.
Rig& rig() {
    static Rig instance;
    return instance;
}

// Set by the CLI benchmark and read by BM_DOSpacesUploads. Zero means that no CLI run of that kind
// succeeded, and its ratio is then left out.
double awsSeconds = 0;
double awsEightSeconds = 0;

// Running total and highest total of image bytes. Adding 5 MB twice and then taking 5 MB off
// leaves now at 5 MB and peak at 10 MB. There is no lock, so add() must not be called from two
// threads at once.
struct Held {
    qint64 now = 0;
    qint64 peak = 0;
    void add(qint64 bytes) {
        now += bytes;
        peak = std::max(peak, now);
    }
};

// Reads on a pool thread, so the other lanes go on meanwhile. The path is taken by value because
// the coroutine outlives the call that starts it. A file that cannot be opened gives an empty
// array, not an exception.
QCoro::Task<QByteArray> readFile(QString path) {
    QFuture<QByteArray> reading = QtConcurrent::run([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
    co_return co_await reading;
}

// One of the lanes: takes the next file until none is left.
QCoro::Task<> uploadLane(const QStringList* files, int* next, Held* held, int* failures,
                         SyncRequests* requests) {
    while (*next < files->size()) {
        // Taking the file and advancing the index happen with no co_await between them, so lanes
        // on one thread cannot pick the same file.
        const QString path = (*files)[(*next)++];
        QByteArray bytes = co_await readFile(path);
        // Kept now because bytes is moved into the upload, and the same amount must be taken off
        // afterwards.
        const qint64 size = bytes.size();
        held->add(size);
        // A failed upload is counted and the lane goes on. An escaping exception would end
        // uploadAll while other lanes still point to its next and failures.
        try {
            QCoro::Task<QString> uploading =
                DOSpacesServices::uploadHistoryImage(QStringLiteral("1"), std::move(bytes), *requests);
            co_await std::move(uploading);
        } catch (const std::exception&) {
            ++*failures;
        }
        held->add(-size);
    }
}

// A QCoro task starts running when it is created, so the first loop sets all the lanes going and
// the second only waits for them. The lanes share next and failures in this coroutine's frame, so
// it must not end before the last lane has.
QCoro::Task<int> uploadAll(const QStringList* files, Held* held, SyncRequests* requests) {
    int next = 0;
    int failures = 0;
    std::vector<QCoro::Task<>> lanes;
    for (int i = 0; i < kLanes; ++i) {
        lanes.push_back(uploadLane(files, &next, held, &failures, requests));
    }
    for (QCoro::Task<>& lane : lanes) {
        co_await lane;
    }
    co_return failures;
}

// state.range(0): requests at a time, 0 for the CLI's default.
void BM_AwsCliCopyRecursive(benchmark::State& state) {
    Rig& r = rig();
    if (QStandardPaths::findExecutable(QStringLiteral("aws")).isEmpty()) {
        state.SkipWithError("awscli is not installed");
        return;
    }
    const int concurrency = int(state.range(0));
    QTemporaryDir configFolder;
    const QString config = configFolder.filePath(QStringLiteral("config"));
    {
        // The inner block closes the file, and so flushes it, before the CLI reads it. For 0 the
        // file stays empty and the CLI keeps its defaults.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the CLI's configuration");
            return;
        }
        if (concurrency > 0) {
            file.write("[default]\ns3 =\n  max_concurrent_requests = " + QByteArray::number(concurrency) +
                       "\n");
        }
    }
    // Static, so it keeps counting across both arguments and every copy goes to a prefix of its
    // own: awscli-0, then awscli-1.
    static int run = 0;
    double seconds = 0;
    for (auto _ : state) {
        QProcess aws;
        aws.setProcessEnvironment(S3PeerProcess::awsCliEnvironment(config));
        QElapsedTimer timer;
        timer.start();
        aws.start(QStringLiteral("aws"),
                  {QStringLiteral("--endpoint-url"), r.peer().endpoint(), QStringLiteral("s3"),
                   QStringLiteral("cp"), QStringLiteral("--recursive"), QStringLiteral("--only-show-errors"),
                   QStringLiteral("--acl"), QStringLiteral("public-read"), r.sourceFolder(),
                   QStringLiteral("s3://tessarfold-storage/awscli-%1/").arg(run++)});
        aws.waitForFinished(-1);
        seconds = timer.nsecsElapsed() / 1e9;
        // Returns before the time is stored, so a failed copy never becomes the base of a ratio.
        if (aws.exitCode() != 0) {
            state.SkipWithError(aws.readAllStandardError().constData());
            return;
        }
        state.SetIterationTime(seconds);
    }
    (concurrency == kInFlight ? awsEightSeconds : awsSeconds) = seconds;
    state.counters["images"] = kImageCount;
    state.counters["MB/s"] = kImageCount * kImageSize / 1e6 / seconds;
}

void BM_DOSpacesUploads(benchmark::State& state) {
    Rig& r = rig();
    Held held;
    double seconds = 0;
    SyncRequestSettings settings;
    settings.maxRequestsInFlight = kInFlight;
    SyncRequests requests(settings);
    // The CLI's runs used the same peer before this one; without the reset their requests could
    // set the maximum reported below.
    r.peer().resetMaxInFlight();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int failures = await(uploadAll(&r.files(), &held, &requests), std::chrono::minutes(30));
        seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        // Done before the failure check, so the folder is emptied after a failed run too.
        r.removeUploadFiles();
        if (failures > 0) {
            state.SkipWithError("uploads failed");
            return;
        }
    }
    rusage usage{};
    // Covers this process since its start, the rig's setup included, but not the CLI, which is a
    // child process. Linux gives ru_maxrss in KiB, hence the division by 1024.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["images"] = kImageCount;
    state.counters["MB/s"] = kImageCount * kImageSize / 1e6 / seconds;
    // Twelve lanes with one 5 MB image each can reach 60 MB at most, which is under the goal of
    // 100 MB.
    state.counters["image_MB_held_at_once"] = held.peak / 1e6;
    state.counters["attempts"] = requests.attemptsMade();
    state.counters["in_flight_at_peer"] = r.peer().maxInFlight();
    state.counters["peak_RSS_MB"] = usage.ru_maxrss / 1024.0;
    // With 10 s for the CLI and 12 s for ours this gives 1.2, the limit of the goal.
    if (awsSeconds > 0) {
        state.counters["times_awscli"] = seconds / awsSeconds;
    }
    if (awsEightSeconds > 0) {
        state.counters["times_awscli_8"] = seconds / awsEightSeconds;
    }
}

// Registered before BM_DOSpacesUploads because benchmarks run in this order and the ratios need
// both CLI times. The time is set by hand, so that preparing and cleaning up are left out.
BENCHMARK(BM_AwsCliCopyRecursive)
    ->Arg(0)
    ->Arg(kInFlight)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_DOSpacesUploads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

// The application object must exist before the rig is built, since waiting for the asynchronous
// calls needs an event loop.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
