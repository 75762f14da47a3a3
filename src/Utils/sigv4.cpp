#include "Utils/sigv4.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QTimeZone>
#include <algorithm>
#include <map>

namespace sigv4 {
namespace {

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

QByteArray hmac(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QByteArray foldBlanks(const QByteArray& value) {
    QByteArray folded;
    folded.reserve(value.size());
    bool inBlank = false;
    for (char c : value.trimmed()) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank && inBlank) {
            continue;
        }
        folded.append(blank ? ' ' : c);
        inBlank = blank;
    }
    return folded;
}

QDateTime inUtc(const QDateTime& time) {
    return time.toTimeZone(QTimeZone::utc());
}

} // namespace

QByteArray uriEncode(const QString& text, bool keepSlash) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray encoded;
    encoded.reserve(utf8.size() * 3);
    for (char c : utf8) {
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            encoded.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded.append('%');
            encoded.append(hex[byte >> 4]);
            encoded.append(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

QByteArray encodedPath(const QString& objectKey) {
    return '/' + uriEncode(objectKey, true);
}

QByteArray canonicalQuery(const QList<QPair<QString, QString>>& items) {
    QList<QPair<QByteArray, QByteArray>> encoded;
    encoded.reserve(items.size());
    for (const auto& [name, value] : items) {
        encoded.append({uriEncode(name, false), uriEncode(value, false)});
    }
    std::sort(encoded.begin(), encoded.end());
    QByteArray text;
    for (const auto& [name, value] : encoded) {
        if (!text.isEmpty()) {
            text.append('&');
        }
        text.append(name + '=' + value);
    }
    return text;
}

QByteArray amzDate(const QDateTime& time) {
    return inUtc(time).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

CanonicalHeaders canonicalHeaders(const QList<QPair<QByteArray, QByteArray>>& headers) {
    std::map<QByteArray, QByteArray> byName;
    for (const auto& [name, value] : headers) {
        QByteArray& joined = byName[name.toLower().trimmed()];
        if (!joined.isEmpty()) {
            joined.append(',');
        }
        joined.append(foldBlanks(value));
    }
    CanonicalHeaders canonical;
    for (const auto& [name, value] : byName) {
        canonical.lines.append(name + ':' + value + '\n');
        if (!canonical.signedHeaders.isEmpty()) {
            canonical.signedHeaders.append(';');
        }
        canonical.signedHeaders.append(name);
    }
    return canonical;
}

QByteArray canonicalRequest(const QByteArray& method, const QByteArray& canonicalUri,
                            const QByteArray& canonicalQueryText, const CanonicalHeaders& headers,
                            const QByteArray& payloadHash) {
    return method + '\n' + (canonicalUri.isEmpty() ? QByteArray("/") : canonicalUri) + '\n' +
           canonicalQueryText + '\n' + headers.lines + '\n' + headers.signedHeaders + '\n' + payloadHash;
}

QByteArray credentialScope(const QDateTime& time, const QString& region, const QString& service) {
    return amzDate(time).left(8) + '/' + region.toUtf8() + '/' + service.toUtf8() + "/aws4_request";
}

QByteArray stringToSign(const QDateTime& time, const QByteArray& scope,
                        const QByteArray& canonicalRequestText) {
    return "AWS4-HMAC-SHA256\n" + amzDate(time) + '\n' + scope + '\n' +
           QCryptographicHash::hash(canonicalRequestText, QCryptographicHash::Sha256).toHex();
}

QByteArray signingKey(const QString& secretAccessKey, const QDateTime& time, const QString& region,
                      const QString& service) {
    const QByteArray dateKey = hmac("AWS4" + secretAccessKey.toUtf8(), amzDate(time).left(8));
    const QByteArray regionKey = hmac(dateKey, region.toUtf8());
    const QByteArray serviceKey = hmac(regionKey, service.toUtf8());
    return hmac(serviceKey, "aws4_request");
}

Signature sign(const Request& request, const Credentials& credentials, const QString& region,
               const QString& service, const QDateTime& time) {
    Signature result;
    result.amzDate = amzDate(time);
    result.payloadHash = request.payloadHash;

    auto headers = request.headers;
    headers.append({"x-amz-date", result.amzDate});
    headers.append({"x-amz-content-sha256", result.payloadHash});
    const CanonicalHeaders canonical = canonicalHeaders(headers);

    const QByteArray scope = credentialScope(time, region, service);
    const QByteArray toSign =
        stringToSign(time, scope,
                     canonicalRequest(request.method, request.canonicalUri, request.canonicalQuery, canonical,
                                      request.payloadHash));
    result.signatureHex =
        hmac(signingKey(credentials.secretAccessKey, time, region, service), toSign).toHex();
    result.authorization = "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId.toUtf8() + '/' + scope +
                           ", SignedHeaders=" + canonical.signedHeaders +
                           ", Signature=" + result.signatureHex;
    return result;
}

} // namespace sigv4
