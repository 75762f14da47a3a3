#pragma once

#include "services/http_headers.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

// One outgoing HTTP request: verb, address, headers, a body held in memory or streamed from a file,
// and the time within which the whole answer must have arrived.
class HttpRequest {
public:
    enum class Verb { Get, Post, Put, Patch, Delete, Head };

    static constexpr std::chrono::milliseconds kDefaultTimeLimit{30'000};

    HttpRequest(Verb verb, QUrl url);

    Verb verb() const { return m_verb; }
    QByteArray verbName() const;
    QUrl url() const { return m_url; }

    // Replaces a header of the same name (compared without case).
    HttpRequest& setHeader(const QByteArray& name, const QByteArray& value);
    HttpHeaders headers() const { return m_headers; }
    QByteArray header(const QByteArray& name) const;

    // A body in memory, or the path of a file read piece by piece while it is sent; the last set wins.
    HttpRequest& setBody(const QByteArray& body);
    HttpRequest& setBodyFile(const QString& path);
    QByteArray body() const { return m_body; }
    QString bodyFile() const { return m_bodyFile; }

    HttpRequest& setTimeLimit(std::chrono::milliseconds timeLimit);
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

    // By default an answer of status 400 or above throws HttpError; a peer that reports failures in
    // its body (the AI service) asks for every answer instead.
    HttpRequest& setAnyStatusAccepted(bool accepted);
    bool anyStatusAccepted() const { return m_anyStatusAccepted; }

    // The longest answer body taken; a longer one is cut off unread and fails (HttpError, TooLarge).
    // Unset: any length.
    HttpRequest& setBodyLimit(qint64 bytes);
    std::optional<qint64> bodyLimit() const { return m_bodyLimit; }

    // A redirect is followed only to an address the check accepts (a refused one fails with AppError
    // Network); without one, only to one no less safe than the address it leaves.
    HttpRequest& setRedirectCheck(std::function<bool(const QUrl&)> check);
    const std::function<bool(const QUrl&)>& redirectCheck() const { return m_redirectCheck; }

    // "VERB url" with every secret redacted, fit for an error text or a log line.
    QString describe() const;

private:
    Verb m_verb;
    QUrl m_url;
    HttpHeaders m_headers;
    QByteArray m_body;
    QString m_bodyFile;
    std::chrono::milliseconds m_timeLimit = kDefaultTimeLimit;
    bool m_anyStatusAccepted = false;
    std::optional<qint64> m_bodyLimit;
    std::function<bool(const QUrl&)> m_redirectCheck;
};
