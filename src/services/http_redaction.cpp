/*
 * Replaces credentials in addresses, header values and free text with a fixed word and leaves the
 * rest readable for logs and error texts. Secrets are recognised by the name in front of them, not
 * by how they look. For a whole message, describe sends the first line and the body through the
 * text patterns and the header values through the header rule, then joins the results.
 */
#include "services/http_redaction.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace http_redaction {
namespace {

bool isSecretQueryItem(const QString& name) {
    static const QStringList names{QStringLiteral("key"), QStringLiteral("x-amz-signature"),
                                   QStringLiteral("access_token")};
    return names.contains(name, Qt::CaseInsensitive);
}

bool isSecretHeader(const QByteArray& name) {
    // These must stay lower case, since the name is lowered before the lookup.
    static const QList<QByteArray> names{"authorization", "proxy-authorization", "x-goog-api-key",
                                         "cookie",        "set-cookie",          "x-amz-security-token"};
    return names.contains(name.toLower());
}

// Field names whose values are credentials in JSON and form bodies (an answer may echo the request's
// headers); in query items also the API key and a presigned address's signature.
const QString kSecretFields = QStringLiteral(
    "idToken|refreshToken|id_token|refresh_token|access_token|password|passwordHash|salt|authorization|"
    "x-goog-api-key");
// "key" is left out of the JSON pattern: a JSON field of that name keeps its value, while key=abc
// in a query or form loses it.
const QString kSecretItems = kSecretFields + QStringLiteral("|key|X-Amz-Signature");

} // namespace

QString redactedUrl(const QUrl& url) {
    QUrl redacted = url;
    if (!redacted.password().isEmpty()) {
        redacted.setPassword(kRedacted);
    }
    if (redacted.hasQuery()) {
        QUrlQuery query(redacted);
        // Read still encoded, so that a %26 inside a value does not turn into a separator when the
        // items are written back.
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
        for (auto& item : items) {
            // Decoded for the comparison, so that access%5Ftoken is recognised too.
            if (isSecretQueryItem(QUrl::fromPercentEncoding(item.first.toUtf8()))) {
                item.second = kRedacted;
            }
        }
        query.setQueryItems(items);
        redacted.setQuery(query);
    }
    return redacted.toString();
}

QByteArray redactedHeaderValue(const QByteArray& name, const QByteArray& value) {
    if (!isSecretHeader(name)) {
        return value;
    }
    // The scheme ("Bearer", "AWS4-HMAC-SHA256") helps reading a failure and reveals nothing.
    const int blank = value.indexOf(' ');
    const QByteArray redacted = QByteArray(kRedacted.data(), kRedacted.size());
    // "Bearer abc" becomes "Bearer REDACTED". An Authorization value without a blank, and the
    // other secret headers, are replaced whole.
    return name.compare("authorization", Qt::CaseInsensitive) == 0 && blank > 0
               ? value.left(blank) + ' ' + redacted
               : redacted;
}

QString redactedText(const QString& text) {
    // The value is a quoted string, escaped quotes included, or a bare word. The closing quote is
    // optional, so that a string broken off at the end of the text still matches.
    static const QRegularExpression jsonField(
        QStringLiteral(R"re(("(?:%1)"\s*:\s*)("(?:[^"\\]|\\.)*"?|[^,}\]\s]+))re").arg(kSecretFields),
        QRegularExpression::CaseInsensitiveOption);
    // The name must follow the start, &, ? or white space: ?key=abc&n=1 becomes ?key=REDACTED&n=1,
    // while monkey=1 stays.
    static const QRegularExpression formField(
        QStringLiteral(R"re(((?:^|[&?\s])(?:%1)=)[^&#\s"]*)re").arg(kSecretItems),
        QRegularExpression::CaseInsensitiveOption);
    QString redacted = text;
    // Quotes are written even for a bare value: {"password":12} becomes {"password":"REDACTED"}.
    redacted.replace(jsonField, QStringLiteral("\\1\"") + kRedacted + QStringLiteral("\""));
    redacted.replace(formField, QStringLiteral("\\1") + kRedacted);
    return redacted;
}

QString describe(const QString& firstLine, const HttpHeaders& headers, const QByteArray& body,
                 int maxBodyChars) {
    QString text = redactedText(firstLine);
    for (const auto& [name, value] : headers) {
        text += QLatin1Char('\n') + QString::fromLatin1(name) + QStringLiteral(": ") +
                QString::fromLatin1(redactedHeaderValue(name, value));
    }
    if (!body.isEmpty()) {
        // Redacted before it is cut, so that a cut cannot hide a field's name from the pattern.
        const QString redacted = redactedText(QString::fromUtf8(body));
        text += QStringLiteral("\n\n") + redacted.left(maxBodyChars);
        if (redacted.size() > maxBodyChars) {
            text += QStringLiteral("…");
        }
    }
    return text;
}

} // namespace http_redaction
