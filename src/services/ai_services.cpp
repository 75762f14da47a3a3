#include "services/ai_services.h"

#include "Utils/AppError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopedPointer>
#include <QStringDecoder>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

namespace {

QNetworkAccessManager& network() {
    static QPointer<QNetworkAccessManager> manager;
    if (manager.isNull()) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

enum class Verb { Get, Post };

// Parameters by value: the coroutine outlives its caller's arguments.
QCoro::Task<QString> send(Verb verb, QUrl address, QByteArray body, std::chrono::milliseconds timeLimit) {
    QNetworkRequest request(address);
    if (verb == Verb::Post) {
        request.setRawHeader("Content-Type", "Application/json");
    }
    // The reply resumes this coroutine from inside its own signals (finished, or abort), so the
    // frame must not delete it there: it goes on the next event-loop turn.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
        verb == Verb::Post ? network().post(request, body) : network().get(request));
    bool timedOut = false;
    QNetworkReply* pending = reply.get();
    QTimer deadline;
    deadline.setSingleShot(true);
    // Aborting from the timer's own signal would end the frame, and with it the timer, mid-emission.
    QObject::connect(&deadline, &QTimer::timeout, pending, [&timedOut, pending] {
        timedOut = true;
        QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    deadline.start(timeLimit);
    co_await pending;
    deadline.stop();

    if (timedOut) {
        throw AppError(AppError::Kind::Network, QStringLiteral("No answer from %1 within %2 s")
                                                    .arg(address.toString())
                                                    .arg(timeLimit.count() / 1000.0));
    }
    // An HTTP error status still carries the answer; only a transport failure has no status.
    if (reply->error() != QNetworkReply::NoError &&
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        throw AppError(AppError::Kind::Network, reply->errorString());
    }
    co_return decodeAnswerBody(reply->readAll(), reply->rawHeader("Content-Type"));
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
    return send(Verb::Get, address, QByteArray(), timeLimit);
}

QCoro::Task<QString> postData(const QUrl& address, const QString& body, std::chrono::milliseconds timeLimit) {
    return send(Verb::Post, address, body.toUtf8(), timeLimit);
}
