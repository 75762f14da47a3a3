/*
 * Uploads scan images to the object store and finds the newest installer build there. An upload
 * takes the shared client, builds a key from the first stored user's token, sends the bytes and
 * returns the public address. One overload sends a temporary file in a single PUT, another sends
 * such a file through SyncRequests, and the third sends from memory through SyncRequests. File
 * writing and hashing run on pool threads while the coroutine waits. The client is shared by the
 * process and guarded by a mutex.
 */
#include "services/DOSpacesServices.h"

#include "Utils/AppError.h"
#include "services/LocalDbServices.h"
#include "services/S3Client.h"
#include "services/SyncRequests.h"
#include "services/build_versions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace {

std::mutex clientMutex;
// Points to a const client: new settings replace the pointer and leave the old object as it was,
// so a request holding it is undisturbed.
std::shared_ptr<const S3Client> currentClient;

struct WrittenFile {
    QString path;
    // Lower-case hex, when asked for.
    QByteArray sha256;
    // Empty on success; writeTemporaryFile decides by this whether to throw.
    QString failure;
};

// The file in the temporary directory, and the bytes' SHA-256 from the same pass
// off the UI thread when asked for. The failure comes back as text: an exception
// does not cross QtConcurrent::run as itself.
QCoro::Task<WrittenFile> writeTemporaryFile(QString fileName, QByteArray bytes, bool withHash) {
    QFuture<WrittenFile> writing = QtConcurrent::run([fileName, bytes, withHash]() -> WrittenFile {
        WrittenFile written{QDir(QDir::tempPath()).filePath(fileName), {}, {}};
        QFile file(written.path);
        // A short write counts as a failure, and so does a failed flush: QFile buffers, so a full
        // disk may show only when the buffer is written out.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            written.failure = QStringLiteral("Cannot write %1: %2").arg(written.path, file.errorString());
        } else if (withHash) {
            written.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        }
        return written;
    });
    WrittenFile result = co_await writing;
    if (!result.failure.isEmpty()) {
        // Thrown here, in the coroutine, so the awaiting caller receives a real AppError.
        throw AppError(AppError::Kind::Io, result.failure);
    }
    co_return result;
}

// Goes by the extension alone and does not read the file, so it also works for a name with no file
// behind it. "a.jpg" gives "image/jpeg".
QByteArray imageContentType(const QString& fileName) {
    return QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name().toLatin1();
}

// Removes the file off the UI thread when it goes out of scope.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(QString path) : m_path(std::move(path)) {}
    // A copy would schedule the removal at its own end, while the other object's upload might
    // still need the file.
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
    ~RemovedAtEnd() {
        // The path is copied into the task, because this object is gone by the time the task runs.
        QThreadPool::globalInstance()->start([path = m_path] { QFile::remove(path); });
    }

private:
    QString m_path;
};

} // namespace

// The lock covers the creation too, so two simultaneous first callers share one client. The
// returned pointer keeps that client alive for the caller even if useSettings replaces it.
std::shared_ptr<const S3Client> DOSpacesServices::client() {
    const std::lock_guard lock(clientMutex);
    if (!currentClient) {
        currentClient = std::make_shared<const S3Client>(DOSpacesSettings::load());
    }
    return currentClient;
}

// Takes effect from the next client() call. When called before the first one, the settings file is
// not loaded for the client at all.
void DOSpacesServices::useSettings(DOSpacesSettings settings) {
    const std::lock_guard lock(clientMutex);
    currentClient = std::make_shared<const S3Client>(std::move(settings));
}

LocalDbServices& DOSpacesServices::localDb() {
    static LocalDbServices db;
    return db;
}

// Prefix "p", token "t", scan "12" and file "a.jpg" give "p/t/12/a.jpg".
QString DOSpacesServices::objectKey(const DOSpacesSettings& settings, const QString& userToken,
                                    const QString& historyId, const QString& fileName) {
    return settings.imageKeyPrefix + QLatin1Char('/') + userToken + QLatin1Char('/') + historyId +
           QLatin1Char('/') + fileName;
}

namespace {

// An image ready to go up: its file in the temporary directory and its key under the signed-in user.
struct PreparedUpload {
    // Carried along so that the key, the PUT and the public address come from the same settings,
    // even if the client is replaced meanwhile.
    std::shared_ptr<const S3Client> spaces;
    WrittenFile written;
    QString key;
    QByteArray contentType;
};

QCoro::Task<PreparedUpload> prepareUpload(LocalDbServices& localDb, QString historyId, QByteArray bytes,
                                          bool withHash) {
    PreparedUpload upload;
    upload.spaces = DOSpacesServices::client();
    // Each call draws a new name, so uploading the same bytes twice makes two objects.
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    upload.written = co_await writeTemporaryFile(fileName, bytes, withHash);
    // The file holds the content now; this drops the coroutine's reference to the bytes before the
    // waits that follow.
    bytes.clear();

    const QList<User> users = co_await localDb.getUsers();
    if (users.isEmpty()) {
        // The file stays, as it does after any failed upload; the caller removes it if it wants.
        throw AppError(AppError::Kind::State, QStringLiteral("No signed-in user is stored"));
    }
    upload.key =
        DOSpacesServices::objectKey(upload.spaces->settings(), users.first().token, historyId, fileName);
    upload.contentType = imageContentType(fileName);
    co_return upload;
}

} // namespace

QCoro::Task<QString> DOSpacesServices::uploadHistoryImage(QString historyId, QByteArray bytes) {
    const PreparedUpload upload = co_await prepareUpload(localDb(), historyId, std::move(bytes), false);
    // The ACL header makes the object readable by anyone, which the returned address relies on.
    co_await upload.spaces->putObject(upload.key, upload.written.path, upload.contentType,
                                      {{"x-amz-acl", "public-read"}});
    co_return upload.spaces->settings().publicAddress(upload.key);
}

QCoro::Task<QString> DOSpacesServices::uploadHistoryImage(QString historyId, QByteArray bytes,
                                                          SyncRequests& requests) {
    const PreparedUpload upload = co_await prepareUpload(localDb(), historyId, std::move(bytes), true);
    // Set up before the request starts, so the file goes away when the upload throws as well as
    // when it succeeds.
    const RemovedAtEnd removal(upload.written.path);
    const std::shared_ptr<const S3Client> spaces = upload.spaces;
    // The lambda owns copies of all it uses and changes none of them, so it can be called again
    // for another attempt with the same file, hash and key.
    QCoro::Task<QByteArray> uploading = requests.run<QByteArray>(
        [spaces, key = upload.key, written = upload.written, contentType = upload.contentType] {
            return spaces->putObjectWithHash(key, written.path, written.sha256, contentType,
                                             {{"x-amz-acl", "public-read"}});
        });
    co_await std::move(uploading);
    co_return spaces->settings().publicAddress(upload.key);
}

QCoro::Task<QString> DOSpacesServices::uploadHistoryImage(QString historyId, QString fileName,
                                                          QByteArray bytes, SyncRequests& requests) {
    const std::shared_ptr<const S3Client> spaces = client();
    // Off the UI thread: a few milliseconds for every megabyte.
    QFuture<QByteArray> hashing = QtConcurrent::run(
        [bytes] { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); });
    // Hashed once, before the request is queued, so that further attempts reuse the result.
    const QByteArray sha256 = co_await hashing;
    QCoro::Task<QList<User>> reading = localDb().getUsers();
    const QList<User> users = co_await reading;
    if (users.isEmpty()) {
        throw AppError(AppError::Kind::State, QStringLiteral("No signed-in user is stored"));
    }
    // The caller's file name makes the key repeatable: a second run for the same user, scan and
    // name writes to the same object instead of adding one.
    const QString key = objectKey(spaces->settings(), users.first().token, historyId, fileName);
    const QByteArray contentType = imageContentType(fileName);
    // The bytes move into the lambda, which keeps them for as long as attempts may need them.
    QCoro::Task<QByteArray> uploading =
        requests.run<QByteArray>([spaces, key, bytes = std::move(bytes), sha256, contentType] {
            return spaces->putObjectBytes(key, bytes, sha256, contentType, {{"x-amz-acl", "public-read"}});
        });
    co_await std::move(uploading);
    co_return spaces->settings().publicAddress(key);
}

QCoro::Task<QString> DOSpacesServices::getLatestBuildVersion() {
    const std::shared_ptr<const S3Client> spaces = client();
    // Every key is fetched before choosing, because S3 lists keys in text order, where "1.10"
    // comes before "1.9"; the last key need not be the newest build.
    const QStringList keys = co_await spaces->listAllKeys(spaces->settings().buildKeyPrefix);
    co_return build_versions::newestVersion(build_versions::versionsInKeys(keys));
}
