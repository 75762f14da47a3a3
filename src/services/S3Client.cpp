/*
 * Builds, signs and sends the S3 requests of one bucket. Each upload or listing gathers its
 * headers or query, has signedRequest() turn them into one signed request, and passes that through
 * sendExpecting200(), which makes an exception of any status but 200. Payload hashes come from
 * fileSha256() or from the caller. The settings are the only state and no method here changes
 * them, but the coroutines read them after an await, so the client must outlive the tasks it hands
 * out.
 */
#include "services/S3Client.h"

#include "Utils/AppError.h"
#include "Utils/sigv4.h"
#include "services/HttpClient.h"
#include "services/HttpError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// An upload may take longer than a small request: a minute, and a second more
// for every 256 KiB.
std::chrono::milliseconds uploadTimeLimit(qint64 bytes) {
    // The default limit is the floor. The division drops the remainder: 64 MiB gives 60 + 256 =
    // 316 seconds, while 200 KiB adds nothing to the minute.
    return std::max<std::chrono::milliseconds>(HttpRequest::kDefaultTimeLimit,
                                               std::chrono::seconds(60 + bytes / (256 * 1024)));
}

} // namespace

S3Client::S3Client(DOSpacesSettings settings) : m_settings(std::move(settings)) {}

HttpRequest S3Client::signedRequest(HttpRequest::Verb verb, const QString& key, const QueryItems& query,
                                    const HttpHeaders& headers, const QByteArray& payloadHash,
                                    const QDateTime& time) const {
    // Virtual-host style joins bucket, region and domain with dots, over https. Path style takes
    // scheme, host and port from the endpoint; a path in the endpoint is dropped below.
    const QUrl origin(m_settings.isPathStyle()
                          ? m_settings.endpoint
                          : QStringLiteral("https://") + m_settings.bucket + QLatin1Char('.') +
                                m_settings.region + QLatin1Char('.') + m_settings.domain);
    // Path style puts the bucket first; virtual-host style names it in the host.
    // S3 signs the path as sent, encoded once.
    const QString objectPath =
        m_settings.isPathStyle()
            ? (key.isEmpty() ? m_settings.bucket : m_settings.bucket + QLatin1Char('/') + key)
            : key;
    // The same encoded bytes go into the signature and into the address. Encoding them a second
    // time for either would make the two differ, and the store would refuse the request.
    const QByteArray path = sigv4::encodedPath(objectPath);
    const QByteArray queryText = sigv4::canonicalQuery(query);

    QByteArray host = origin.host(QUrl::FullyEncoded).toUtf8();
    // port() is -1 when the origin names no port. A named one belongs to the signed host: port
    // 9000 gives the host followed by ":9000".
    if (origin.port() != -1) {
        host += ':' + QByteArray::number(origin.port());
    }
    QByteArray address = origin.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + path;
    if (!queryText.isEmpty()) {
        address += '?' + queryText;
    }

    // Strict parsing takes the encoded address as it stands instead of repairing it, which could
    // change what was signed.
    HttpRequest request(verb, QUrl::fromEncoded(address, QUrl::StrictMode));
    sigv4::Request toSign{request.verbName(), path, queryText, headers, payloadHash};
    // Host is added to the signer's copy only, so the loop below does not set it again from the
    // caller's headers.
    toSign.headers.prepend({"Host", host});
    const sigv4::Signature signature =
        sigv4::sign(toSign, {m_settings.accessKeyId, m_settings.secretAccessKey}, m_settings.region,
                    QStringLiteral("s3"), time);
    // The host as signed, so that the network layer does not write it another
    // way.
    request.setHeader("Host", host);
    for (const auto& [name, value] : headers) {
        request.setHeader(name, value);
    }
    // Date and hash are taken from the signature, so what is sent is what was signed. A signed
    // header changed after this point would invalidate the authorization.
    request.setHeader("x-amz-date", signature.amzDate);
    request.setHeader("x-amz-content-sha256", signature.payloadHash);
    request.setHeader("Authorization", signature.authorization);
    return request;
}

QCoro::Task<QByteArray> S3Client::fileSha256(QString path) {
    // The failure comes back as a value: an exception does not cross
    // QtConcurrent::run as itself.
    QFuture<std::pair<QByteArray, QString>> hashing =
        QtConcurrent::run([path]() -> std::pair<QByteArray, QString> {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // Opening and reading can both fail; either way the text in the second member is
            // filled, and an empty one means success.
            if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
                return {QByteArray(), QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
            }
            return {hash.result().toHex(), QString()};
        });
    const std::pair<QByteArray, QString> result = co_await hashing;
    if (!result.second.isEmpty()) {
        throw AppError(AppError::Kind::Io, result.second);
    }
    co_return result.first;
}

QCoro::Task<HttpResponse> S3Client::sendExpecting200(HttpRequest request) const {
    // The keys are checked after signing but before sending: a request signed with an empty key is
    // built, yet it never leaves the program.
    if (m_settings.accessKeyId.isEmpty() || m_settings.secretAccessKey.isEmpty()) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("The object storage access key id or secret key is not set"));
    }
    HttpResponse answer = co_await HttpClient::send(request);
    // Other success codes, such as 204, are refused too.
    if (answer.status() != 200) {
        throw HttpError::answered(request, answer);
    }
    co_return answer;
}

QCoro::Task<QByteArray> S3Client::putObject(QString key, QString filePath, QByteArray contentType,
                                            HttpHeaders extraHeaders) const {
    const QByteArray payloadHash = co_await fileSha256(filePath);
    // The signing time is taken inside this call, after the hash is done, so that hashing a large
    // file does not age the signature.
    QCoro::Task<QByteArray> putting = putObjectWithHash(std::move(key), std::move(filePath), payloadHash,
                                                        std::move(contentType), std::move(extraHeaders));
    co_return co_await std::move(putting);
}

QCoro::Task<QByteArray> S3Client::putObjectWithHash(QString key, QString filePath, QByteArray payloadHash,
                                                    QByteArray contentType, HttpHeaders extraHeaders) const {
    // The length is signed along with the hash, so the file must stay unchanged from hashing until
    // it is sent. A missing file counts as 0 bytes here.
    const qint64 length = QFileInfo(filePath).size();
    HttpHeaders headers = extraHeaders;
    headers.append({"Content-Length", QByteArray::number(length)});
    headers.append({"Content-Type", contentType});
    HttpRequest request =
        signedRequest(HttpRequest::Verb::Put, key, {}, headers, payloadHash, QDateTime::currentDateTimeUtc());
    request.setBodyFile(filePath);
    request.setTimeLimit(uploadTimeLimit(length));
    const HttpResponse answer = co_await sendExpecting200(request);
    co_return answer.header("etag");
}

QCoro::Task<QByteArray> S3Client::putObjectBytes(QString key, QByteArray bytes, QByteArray payloadHash,
                                                 QByteArray contentType, HttpHeaders extraHeaders) const {
    HttpHeaders headers = extraHeaders;
    headers.append({"Content-Length", QByteArray::number(bytes.size())});
    headers.append({"Content-Type", contentType});
    HttpRequest request =
        signedRequest(HttpRequest::Verb::Put, key, {}, headers, payloadHash, QDateTime::currentDateTimeUtc());
    request.setTimeLimit(uploadTimeLimit(bytes.size()));
    request.setBody(bytes);
    // Drops this coroutine's own hold on the data, so that it does not last through the upload.
    // The size must be read before this.
    bytes.clear();
    const HttpResponse answer = co_await sendExpecting200(request);
    co_return answer.header("etag");
}

QCoro::Task<S3ListObjectsPage> S3Client::listObjects(QString prefix, QString marker) const {
    QueryItems query{{QStringLiteral("prefix"), prefix}};
    // Without a marker the listing starts at the first key. A page size of zero or less leaves the
    // choice to the store.
    if (!marker.isEmpty()) {
        query.append({QStringLiteral("marker"), marker});
    }
    if (m_settings.listPageSize > 0) {
        query.append({QStringLiteral("max-keys"), QString::number(m_settings.listPageSize)});
    }
    const HttpRequest request = signedRequest(HttpRequest::Verb::Get, QString(), query, {},
                                              sigv4::kEmptyPayloadHash, QDateTime::currentDateTimeUtc());
    const HttpResponse answer = co_await sendExpecting200(request);
    co_return S3ListObjectsPage::parse(answer.body());
}

QCoro::Task<QStringList> S3Client::listAllKeys(QString prefix) const {
    QStringList keys;
    QString marker;
    while (true) {
        const S3ListObjectsPage page = co_await listObjects(prefix, marker);
        keys += page.keys;
        if (!page.isTruncated) {
            break;
        }
        // Never empty, so the comparison below cannot trip on the first page, whose marker is
        // empty. Pages "a, b" (truncated) and "c" give the markers "" and "b" when the store names
        // none.
        const QString next = page.markerForNextPage();
        // A store that hands back the same marker would be asked for the same page
        // forever.
        if (next == marker) {
            throw AppError(AppError::Kind::Format,
                           QStringLiteral("The object listing does not move past \"%1\"").arg(marker));
        }
        marker = next;
    }
    co_return keys;
}
