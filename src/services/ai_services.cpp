#include "services/ai_services.h"

#include "services/HttpClient.h"

#include <QStringDecoder>

namespace {

// Parameters by value: the coroutine outlives its caller's arguments.
QCoro::Task<QString> send(HttpRequest request) {
    // The service reports its failures in the body, whatever the status.
    request.setAnyStatusAccepted(true);
    HttpResponse answer = co_await HttpClient::send(std::move(request));
    const QByteArray contentType = answer.header("Content-Type");
    // Not kept beside its text: an answer may be megabytes.
    const QByteArray body = answer.body();
    answer = HttpResponse();
    co_return decodeAnswerBody(body, contentType);
}

} // namespace

QString decodeAnswerBody(const QByteArray& body, const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray parameter = part.trimmed();
        if (!parameter.toLower().startsWith("charset=")) {
            continue;
        }
        QByteArray charset = parameter.mid(8).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
            charset = charset.mid(1, charset.size() - 2);
        }
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
        break; // a charset this build cannot decode: read it as Latin-1, which loses no byte
    }
    return QString::fromLatin1(body);
}

QCoro::Task<QString> getData(const QUrl& address, std::chrono::milliseconds timeLimit) {
    HttpRequest request(HttpRequest::Verb::Get, address);
    request.setTimeLimit(timeLimit);
    return send(std::move(request));
}

QCoro::Task<QString> postData(const QUrl& address, const QString& body, std::chrono::milliseconds timeLimit,
                              std::optional<qint64> bodyLimit) {
    HttpRequest request(HttpRequest::Verb::Post, address);
    request.setHeader("Content-Type", "Application/json").setBody(body.toUtf8()).setTimeLimit(timeLimit);
    if (bodyLimit) {
        request.setBodyLimit(*bodyLimit);
    }
    return send(std::move(request));
}
