/*
 * Builds the exceptions for the ways a request can fail. Each factory composes its text from the
 * request, passing the address through http_redaction, and hands it to the private constructor,
 * which derives the AppError kind from the failure. HttpClient::send throws what the factories
 * return.
 */
#include "services/HttpError.h"

#include "services/HttpRequest.h"
#include "services/HttpResponse.h"
#include "services/http_redaction.h"

// Has no request to name, so 404 with "Not Found" reads "HTTP 404 Not Found"; the body is kept but
// stays out of the text.
HttpError::HttpError(int status, const QString& reasonPhrase, const QByteArray& body)
    : HttpError(Failure::Status, QStringLiteral("HTTP %1 %2").arg(status).arg(reasonPhrase), status,
                reasonPhrase, body, {}) {}

// An answer that came but is unusable is Kind::Http; a lost connection or passed deadline is
// Kind::Network.
HttpError::HttpError(Failure failure, const QString& message, int status, const QString& reasonPhrase,
                     const QByteArray& body, const HttpHeaders& headers)
    : AppError(failure == Failure::Status || failure == Failure::TooLarge ? Kind::Http : Kind::Network,
               message),
      m_failure(failure), m_status(status), m_reasonPhrase(reasonPhrase), m_body(body), m_headers(headers) {}

HttpError HttpError::answered(const HttpRequest& request, const HttpResponse& answer) {
    // The status line first, so that a log reader sees it without the body.
    const QString message =
        request.describe() + QStringLiteral(" answered ") +
        http_redaction::describe(QStringLiteral("%1 %2").arg(answer.status()).arg(answer.reasonPhrase()), {},
                                 answer.body(), 300);
    // The text leaves the headers out, while the exception carries them and the unshortened body
    // for the caller to parse.
    return HttpError(Failure::Status, message, answer.status(), answer.reasonPhrase(), answer.body(),
                     answer.headers());
}

HttpError HttpError::transportFailed(const HttpRequest& request, const QString& reason) {
    // Qt's error texts may quote the whole address.
    return HttpError(Failure::Transport,
                     request.describe() + QStringLiteral(" failed: ") + http_redaction::redactedText(reason),
                     0, {}, {}, {});
}

HttpError HttpError::timedOut(const HttpRequest& request) {
    // Dividing by 1000.0 keeps fractions: 1500 ms reads "1.5 s".
    return HttpError(Failure::TimedOut,
                     QStringLiteral("No answer from %1 within %2 s")
                         .arg(http_redaction::redactedUrl(request.url()))
                         .arg(request.timeLimit().count() / 1000.0),
                     0, {}, {}, {});
}

HttpError HttpError::tooLarge(const HttpRequest& request, int status, qint64 limit) {
    // The status is kept though the body is dropped; a limit of 1572864 bytes reads "1.5 MiB".
    return HttpError(Failure::TooLarge,
                     QStringLiteral("%1 answered a body longer than %2 MiB")
                         .arg(request.describe())
                         .arg(double(limit) / double(1 << 20)),
                     status, {}, {}, {});
}
