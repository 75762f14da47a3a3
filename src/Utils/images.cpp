/*
 * Downloads pictures from the object store, supplies the packaged placeholder and writes image
 * bytes to temporary files. A download passes its checks in order: the address must share the
 * allowed origin, the transfer gets a size limit and a redirect check, and the answer must be a
 * success with image content. Refusals made here are AppErrors, while other HttpErrors pass
 * through to the caller.
 */
#include "Utils/images.h"

#include "Utils/AppError.h"
#include "Utils/config.h"
#include "services/DOSpacesSettings.h"
#include "services/HttpClient.h"
#include "services/HttpError.h"
#include "services/ScanRun.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QtConcurrent>
#include <optional>
#include <qcoro/qcorofuture.h>

bool isSameOrigin(const QUrl& address, const QUrl& allowed) {
    const QString scheme = address.scheme().toLower();
    // Other schemes, such as file, are refused even when the allowed address has the same one.
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
        return false;
    }
    // Filling in the default makes an https address without a port equal to one naming port 443,
    // though not to the same host over http.
    const int defaultPort = scheme == QStringLiteral("https") ? 443 : 80;
    return address.isValid() && !address.host().isEmpty() && scheme == allowed.scheme().toLower() &&
           address.host().compare(allowed.host(), Qt::CaseInsensitive) == 0 &&
           address.port(defaultPort) == allowed.port(defaultPort);
}

bool isImageContent(const QByteArray& bytes) {
    static const QByteArray jpeg("\xFF\xD8\xFF", 3);
    static const QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray format;
    if (bytes.startsWith(jpeg)) {
        format = "jpeg";
    } else if (bytes.startsWith(png)) {
        format = "png";
    } else if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        // RIFF is a container that other formats such as WAV share, so bytes 8 to 11 must also say
        // WEBP.
        format = "webp";
    } else {
        return false;
    }
    // Declared before the reader, which keeps a pointer to it, so that it is destroyed after the
    // reader.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // A matching signature alone is not enough: Qt must also have a handler for the format, and
    // the header must give a non-empty size.
    QImageReader reader(&buffer, format);
    // Reading the size reads the header only.
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

QCoro::Task<QByteArray> downloadImage(QString url) {
    const DOSpacesSettings settings = DOSpacesSettings::load();
    QCoro::Task<QByteArray> downloading =
        downloadImage(std::move(url), QUrl(settings.bucketEndpoint()), ScanRun::defaultAnnotatedFileLimit);
    co_return co_await downloading;
}

// The arguments are taken by value so that they live in the coroutine across its suspensions.
QCoro::Task<QByteArray> downloadImage(QString url, QUrl allowed, qint64 maxBytes) {
    // Strict parsing makes a malformed address invalid, and so refused below, where tolerant
    // parsing would try to repair it.
    const QUrl address(url, QUrl::StrictMode);
    // A cloud document names the address: only the object store's own files are fetched, never a
    // local service's answers or local files.
    if (!isSameOrigin(address, allowed)) {
        // The message leaves out the user information and the query, since these can carry
        // credentials.
        throw AppError(AppError::Kind::Network,
                       QStringLiteral("The address %1 is not one of the object store's")
                           .arg(address.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    }
    HttpRequest request(HttpRequest::Verb::Get, address);
    request.setBodyLimit(maxBytes);
    // An allowed first address says nothing about where a redirect leads, so the target gets the
    // same origin test.
    request.setRedirectCheck([allowed](const QUrl& target) { return isSameOrigin(target, allowed); });
    std::optional<HttpResponse> answered;
    try {
        QCoro::Task<HttpResponse> sending = HttpClient::send(request);
        answered = co_await sending;
    } catch (const HttpError& error) {
        // A picture beyond the bound is refused, not a fetch to try again.
        if (error.failure() != HttpError::Failure::TooLarge) {
            // Passed on unchanged, so that the caller can tell a failed fetch from a refused
            // picture.
            throw;
        }
        throw AppError(AppError::Kind::Format, QString::fromUtf8(error.what()));
    }
    // A value is present here, because both ways through the catch block throw.
    const HttpResponse& response = *answered;
    // An error page or a redirect that was not followed is not the image.
    if (!response.isSuccess() || !isImageContent(response.body())) {
        // A status of 200 with an HTML body ends here too.
        throw AppError(
            AppError::Kind::Format,
            QStringLiteral("%1 answered %2 with no image").arg(request.describe()).arg(response.status()));
    }
    co_return response.body();
}

QByteArray placeholderImage() {
    static QMutex mutex;
    static std::optional<QByteArray> bytes;
    // Held through the read, so that simultaneous first callers wait for one read instead of each
    // starting their own.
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
    // The name is appended to the temporary directory's path, so separators and dot names that
    // could lead out of it are refused.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName == QStringLiteral(".") || fileName == QStringLiteral("..")) {
        throw AppError(AppError::Kind::Io, QStringLiteral("Not a plain file name: %1").arg(fileName));
    }
    const QString path = QDir::tempPath() + QLatin1Char('/') + fileName;
    // The task owns copies of the bytes and the path. It reports failure as a text, and an empty
    // text means success.
    QFuture<QString> writing = QtConcurrent::run([bytes, path]() -> QString {
        QFile file(path);
        // The flush pushes buffered bytes out, so that an error such as a full disk shows here and
        // not unnoticed at close. An existing file of that name is overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            // The fallback text keeps a failure from looking like the empty text of success.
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
