#pragma once

#include "Utils/AppError.h"
#include "services/http_headers.h"

#include <QByteArray>
#include <QString>

class HttpRequest;
class HttpResponse;

// The one failure of an HTTP request: an answer the caller treats as a failure (kind Http, with its
// status, reason phrase, headers and body), an answer whose body is longer than the request takes
// (kind Http, no body kept), or no answer at all (kind Network): the transport failed or the time
// limit passed. Its text names the request with every secret redacted.
class HttpError : public AppError {
public:
    enum class Failure { Status, Transport, TimedOut, TooLarge };

    HttpError(int status, const QString& reasonPhrase, const QByteArray& body);

    static HttpError answered(const HttpRequest& request, const HttpResponse& answer);
    static HttpError transportFailed(const HttpRequest& request, const QString& reason);
    static HttpError timedOut(const HttpRequest& request);
    static HttpError tooLarge(const HttpRequest& request, int status, qint64 limit);

    Failure failure() const { return m_failure; }
    // 0 when no answer came.
    int status() const { return m_status; }
    QString reasonPhrase() const { return m_reasonPhrase; }
    HttpHeaders headers() const { return m_headers; }
    // The answer's body as received, for the caller to read the service's error from; never put it in a
    // message unredacted.
    QByteArray body() const { return m_body; }

private:
    HttpError(Failure failure, const QString& message, int status, const QString& reasonPhrase,
              const QByteArray& body, const HttpHeaders& headers);

    Failure m_failure;
    int m_status;
    QString m_reasonPhrase;
    QByteArray m_body;
    HttpHeaders m_headers;
};
