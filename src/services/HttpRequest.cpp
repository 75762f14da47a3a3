/*
 * Collects what HttpClient::send needs for one exchange. The setters return the request itself, so
 * calls can be chained, and nothing is checked or opened until it is sent.
 */
#include "services/HttpRequest.h"

#include "services/http_redaction.h"

HttpRequest::HttpRequest(Verb verb, QUrl url) : m_verb(verb), m_url(std::move(url)) {}

QByteArray HttpRequest::verbName() const {
    switch (m_verb) {
    case Verb::Get:
        return QByteArrayLiteral("GET");
    case Verb::Post:
        return QByteArrayLiteral("POST");
    case Verb::Put:
        return QByteArrayLiteral("PUT");
    case Verb::Patch:
        return QByteArrayLiteral("PATCH");
    case Verb::Delete:
        return QByteArrayLiteral("DELETE");
    case Verb::Head:
        return QByteArrayLiteral("HEAD");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

HttpRequest& HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& header : m_headers) {
        // Setting "content-type" after "Content-Type" changes the value but keeps the first
        // spelling and position.
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return *this;
        }
    }
    m_headers.append({name, value});
    return *this;
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    return headerValue(m_headers, name);
}

HttpRequest& HttpRequest::setBody(const QByteArray& body) {
    m_body = body;
    // HttpClient::send prefers a file whenever the path is not empty, so a path left here would
    // win over the new body.
    m_bodyFile.clear();
    return *this;
}

HttpRequest& HttpRequest::setBodyFile(const QString& path) {
    m_bodyFile = path;
    m_body.clear();
    return *this;
}

HttpRequest& HttpRequest::setTimeLimit(std::chrono::milliseconds timeLimit) {
    m_timeLimit = timeLimit;
    return *this;
}

HttpRequest& HttpRequest::setAnyStatusAccepted(bool accepted) {
    m_anyStatusAccepted = accepted;
    return *this;
}

HttpRequest& HttpRequest::setBodyLimit(qint64 bytes) {
    // Zero is a limit too: any non-empty answer body then fails.
    m_bodyLimit = bytes;
    return *this;
}

QString HttpRequest::describe() const {
    return QString::fromLatin1(verbName()) + QLatin1Char(' ') + http_redaction::redactedUrl(m_url);
}

HttpRequest& HttpRequest::setRedirectCheck(std::function<bool(const QUrl&)> check) {
    // An empty function brings back the default redirect policy, since send tests whether one is
    // set.
    m_redirectCheck = std::move(check);
    return *this;
}
