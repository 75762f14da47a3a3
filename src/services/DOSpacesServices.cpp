#include "services/DOSpacesServices.h"

#include "Utils/AppError.h"
#include "services/LocalDbServices.h"
#include "services/S3Client.h"
#include "services/build_versions.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace {

std::mutex clientMutex;
std::shared_ptr<const S3Client> currentClient;

// The file in the temporary directory; the failure comes back as text, not as
// an exception.
QCoro::Task<QString> writeTemporaryFile(QString fileName, QByteArray bytes) {
    QFuture<std::pair<QString, QString>> writing =
        QtConcurrent::run([fileName, bytes]() -> std::pair<QString, QString> {
            const QString path = QDir(QDir::tempPath()).filePath(fileName);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
                !file.flush()) {
                return {path, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())};
            }
            return {path, QString()};
        });
    const std::pair<QString, QString> result = co_await writing;
    if (!result.second.isEmpty()) {
        throw AppError(AppError::Kind::Io, result.second);
    }
    co_return result.first;
}

} // namespace

std::shared_ptr<const S3Client> DOSpacesServices::client() {
    const std::lock_guard lock(clientMutex);
    if (!currentClient) {
        currentClient = std::make_shared<const S3Client>(DOSpacesSettings::load());
    }
    return currentClient;
}

void DOSpacesServices::useSettings(DOSpacesSettings settings) {
    const std::lock_guard lock(clientMutex);
    currentClient = std::make_shared<const S3Client>(std::move(settings));
}

LocalDbServices& DOSpacesServices::localDb() {
    static LocalDbServices db;
    return db;
}

QString DOSpacesServices::objectKey(const DOSpacesSettings& settings, const QString& userToken,
                                    const QString& historyId, const QString& fileName) {
    return settings.imageKeyPrefix + QLatin1Char('/') + userToken + QLatin1Char('/') + historyId +
           QLatin1Char('/') + fileName;
}

QCoro::Task<QString> DOSpacesServices::uploadHistoryImage(QString historyId, QByteArray bytes) {
    const std::shared_ptr<const S3Client> spaces = client();
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    const QString path = co_await writeTemporaryFile(fileName, bytes);
    bytes.clear();

    const QList<User> users = co_await localDb().getUsers();
    if (users.isEmpty()) {
        throw AppError(AppError::Kind::State, QStringLiteral("No signed-in user is stored"));
    }
    const QString key = objectKey(spaces->settings(), users.first().token, historyId, fileName);
    const QByteArray contentType =
        QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name().toLatin1();
    co_await spaces->putObject(key, path, contentType, {{"x-amz-acl", "public-read"}});
    co_return spaces->settings().publicAddress(key);
}

QCoro::Task<QString> DOSpacesServices::getLatestBuildVersion() {
    const std::shared_ptr<const S3Client> spaces = client();
    const QStringList keys = co_await spaces->listAllKeys(spaces->settings().buildKeyPrefix);
    co_return build_versions::newestVersion(build_versions::versionsInKeys(keys));
}
