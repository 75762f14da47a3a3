#pragma once

#include "services/http_headers.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Every description of an HTTP request or answer (error texts, log lines) goes through here, so that
// no credential reaches one: the Authorization and API key headers, cookies, the "key",
// "X-Amz-Signature" and "access_token" query items, and tokens and passwords in JSON or form bodies.
namespace http_redaction {

inline constexpr QLatin1StringView kRedacted("REDACTED");

QString redactedUrl(const QUrl& url);
QByteArray redactedHeaderValue(const QByteArray& name, const QByteArray& value);
// Free text (a body, an error text that may quote an address): secret JSON fields, form fields and
// query items lose their values.
QString redactedText(const QString& text);

// The one description of a request or an answer: the first line ("VERB url", or an answer's status),
// one "Name: value" line per header, then a blank line and the body cut after maxBodyChars
// characters, all redacted.
QString describe(const QString& firstLine, const HttpHeaders& headers, const QByteArray& body,
                 int maxBodyChars = 1000);

} // namespace http_redaction
