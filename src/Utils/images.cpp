#include "Utils/images.h"

#include "Utils/AppError.h"
#include "Utils/config.h"
#include "services/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QtConcurrent>
#include <optional>
#include <qcoro/qcorofuture.h>

QCoro::Task<QByteArray> downloadImage(QString url) {
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // A cloud document names the address: never let it reach local files or other schemes.
    if (!address.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        address.host().isEmpty()) {
        throw AppError(AppError::Kind::Network, QStringLiteral("Not an http or https address"));
    }
    // An error page is not the image: a status other than success fails, so the caller can try again
    // or fall back to the placeholder instead of storing the page as the picture.
    HttpRequest request(HttpRequest::Verb::Get, address);
    QCoro::Task<HttpResponse> sending = HttpClient::send(request);
    const HttpResponse response = co_await sending;
    co_return response.body();
}

QByteArray placeholderImage() {
    static QMutex mutex;
    static std::optional<QByteArray> bytes;
    const QMutexLocker lock(&mutex);
    if (!bytes) {
        const QString path = AppConfig::assetPath(QStringLiteral("assets/placeholder.png"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw AppError(
                AppError::Kind::Io,
                QStringLiteral("The placeholder image %1 cannot be read: %2").arg(path, file.errorString()));
        }
        bytes = file.readAll();
    }
    return *bytes;
}

QCoro::Task<QString> saveImage(QByteArray bytes, QString fileName) {
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName == QStringLiteral(".") || fileName == QStringLiteral("..")) {
        throw AppError(AppError::Kind::Io, QStringLiteral("Not a plain file name: %1").arg(fileName));
    }
    const QString path = QDir::tempPath() + QLatin1Char('/') + fileName;
    QFuture<QString> writing = QtConcurrent::run([bytes, path]() -> QString {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            return file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString();
        }
        return QString();
    });
    const QString failure = co_await writing;
    if (!failure.isEmpty()) {
        throw AppError(AppError::Kind::Io,
                       QStringLiteral("The image file %1 cannot be written: %2").arg(path, failure));
    }
    co_return path;
}
