#pragma once

#include "services/DOSpacesSettings.h"
#include "services/HttpRequest.h"
#include "services/HttpResponse.h"
#include "services/S3ListObjectsPage.h"
#include "services/http_headers.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QUrl>
#include <qcoro/qcorotask.h>

// An S3 client bound to one bucket: a signed PUT of a file and ListObjects
// version 1, each signed afresh with Signature Version 4 when it is sent.
// Requests go through HttpClient.
class S3Client {
public:
    using QueryItems = QList<QPair<QString, QString>>;

    explicit S3Client(DOSpacesSettings settings);

    const DOSpacesSettings& settings() const { return m_settings; }

    // PUT of the file under the key, the extra headers signed with the content
    // type, the length, the host, the time and the payload's SHA-256 (computed
    // off the calling thread). The body is streamed from the file. Completes with
    // the answer's "etag"; any status but 200 throws HttpError with the status,
    // the reason phrase and the body.
    QCoro::Task<QByteArray> putObject(QString key, QString filePath, QByteArray contentType,
                                      HttpHeaders extraHeaders) const;
    // As putObject, with the file's SHA-256 (lower-case hex) already known: a file sent more than once
    // is hashed once.
    QCoro::Task<QByteArray> putObjectWithHash(QString key, QString filePath, QByteArray payloadHash,
                                              QByteArray contentType, HttpHeaders extraHeaders) const;

    // As putObjectWithHash, the body sent from memory.
    QCoro::Task<QByteArray> putObjectBytes(QString key, QByteArray bytes, QByteArray payloadHash,
                                           QByteArray contentType, HttpHeaders extraHeaders) const;

    // One page of the keys under the prefix, from the marker on; a status but 200
    // throws HttpError.
    QCoro::Task<S3ListObjectsPage> listObjects(QString prefix, QString marker) const;
    // Every key under the prefix in the store's order, page after page.
    QCoro::Task<QStringList> listAllKeys(QString prefix) const;

    // The request as signed at that time: the address of the key (empty for the
    // bucket) with the query, the headers given, the host, "x-amz-date",
    // "x-amz-content-sha256" and "Authorization".
    HttpRequest signedRequest(HttpRequest::Verb verb, const QString& key, const QueryItems& query,
                              const HttpHeaders& headers, const QByteArray& payloadHash,
                              const QDateTime& time) const;

    // The lower-case hex SHA-256 of a file, read piece by piece on the thread
    // pool.
    static QCoro::Task<QByteArray> fileSha256(QString path);

private:
    QCoro::Task<HttpResponse> sendExpecting200(HttpRequest request) const;

    DOSpacesSettings m_settings;
};
