#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// AWS Signature Version 4 for S3 requests, on Qt's hashing. Pure functions: the caller gives the
// request's parts and the time, and puts the results into its headers.
namespace sigv4 {

struct Credentials {
    QString accessKeyId;
    QString secretAccessKey;
};

// The hex SHA-256 of an empty payload.
inline constexpr char kEmptyPayloadHash[] =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// RFC 3986 encoding as the signature wants it: unreserved characters (letters, digits, "-", "_", ".",
// "~") stay, every other byte of the UTF-8 text becomes %XY with upper-case hex; "/" stays when
// keepSlash is set (object key paths, which S3 signs encoded once).
QByteArray uriEncode(const QString& text, bool keepSlash);

// "/" followed by the key encoded with its slashes kept.
QByteArray encodedPath(const QString& objectKey);

// Query items, given decoded, encoded and sorted by name and then value, joined with "&". The same
// text serves as the canonical query and as the query sent.
QByteArray canonicalQuery(const QList<QPair<QString, QString>>& items);

// The request time in the basic ISO 8601 form of "x-amz-date" (20130524T000000Z).
QByteArray amzDate(const QDateTime& time);

// The headers to sign, each name lower-cased, values trimmed and inner runs of blanks folded to one;
// names sorted, several fields of one name joined with ",".
struct CanonicalHeaders {
    QByteArray lines;         // "name:value\n" for each name
    QByteArray signedHeaders; // "name;name;..."
};
CanonicalHeaders canonicalHeaders(const QList<QPair<QByteArray, QByteArray>>& headers);

QByteArray canonicalRequest(const QByteArray& method, const QByteArray& canonicalUri,
                            const QByteArray& canonicalQueryText, const CanonicalHeaders& headers,
                            const QByteArray& payloadHash);

// "DATE/REGION/SERVICE/aws4_request".
QByteArray credentialScope(const QDateTime& time, const QString& region, const QString& service);

QByteArray stringToSign(const QDateTime& time, const QByteArray& scope,
                        const QByteArray& canonicalRequestText);

QByteArray signingKey(const QString& secretAccessKey, const QDateTime& time, const QString& region,
                      const QString& service);

// What a request needs to carry: everything to sign, in the form it is sent.
struct Request {
    QByteArray method;
    QByteArray canonicalUri;   // the path as sent, encoded once
    QByteArray canonicalQuery; // as made by canonicalQuery()
    // Every header to sign, the host among them; "x-amz-date" and "x-amz-content-sha256" are added.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray payloadHash; // lower-case hex SHA-256 of the body
};

// The signed request's extra headers: "x-amz-date", "x-amz-content-sha256" and "Authorization".
struct Signature {
    QByteArray amzDate;
    QByteArray payloadHash;
    QByteArray authorization;
    QByteArray signatureHex;
};

Signature sign(const Request& request, const Credentials& credentials, const QString& region,
               const QString& service, const QDateTime& time);

} // namespace sigv4
