#include "services/HttpClient.h"

#include "services/HttpError.h"
#include "services/http_redaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopedPointer>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>
#include <qcoro/qcoronetworkreply.h>

// Debug lines describe each request and answer, redacted; off unless asked for.
Q_LOGGING_CATEGORY(lcHttp, "verdalis.http", QtInfoMsg)

namespace {

constexpr qint64 kBodyPiece = qint64(1) << 20;

// Codes below 200 are the connection's and the proxy's failures; the others come with an answer.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && static_cast<int>(error) < 200;
}

QNetworkReply* start(QNetworkAccessManager& manager, const HttpRequest& request,
                     const QNetworkRequest& outgoing, QIODevice* bodyFile) {
    switch (request.verb()) {
    case HttpRequest::Verb::Get:
        return manager.get(outgoing);
    case HttpRequest::Verb::Head:
        return manager.head(outgoing);
    case HttpRequest::Verb::Post:
        return bodyFile ? manager.post(outgoing, bodyFile) : manager.post(outgoing, request.body());
    case HttpRequest::Verb::Put:
        return bodyFile ? manager.put(outgoing, bodyFile) : manager.put(outgoing, request.body());
    case HttpRequest::Verb::Patch:
    case HttpRequest::Verb::Delete:
        break;
    }
    return bodyFile ? manager.sendCustomRequest(outgoing, request.verbName(), bodyFile)
                    : manager.sendCustomRequest(outgoing, request.verbName(), request.body());
}

} // namespace

QNetworkAccessManager& HttpClient::threadManager() {
    thread_local QPointer<QNetworkAccessManager> manager;
    if (manager.isNull()) {
        auto* created = new QNetworkAccessManager;
        QCoreApplication* application = QCoreApplication::instance();
        if (application && application->thread() == QThread::currentThread()) {
            created->setParent(application);
        } else {
            // Deferred deletes still run when a QThread finishes.
            QObject::connect(QThread::currentThread(), &QThread::finished, created, &QObject::deleteLater,
                             Qt::DirectConnection);
        }
        manager = created;
    }
    return *manager;
}

// The request by value: the coroutine outlives its caller's arguments.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    QNetworkRequest outgoing(request.url());
    for (const auto& [name, value] : request.headers()) {
        outgoing.setRawHeader(name, value);
    }
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          request.redirectCheck() ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                  : QNetworkRequest::NoLessSafeRedirectPolicy);

    std::unique_ptr<QFile> bodyFile;
    if (!request.bodyFile().isEmpty()) {
        bodyFile = std::make_unique<QFile>(request.bodyFile());
        if (!bodyFile->open(QIODevice::ReadOnly)) {
            throw AppError(
                AppError::Kind::Io,
                QStringLiteral("Cannot read %1: %2").arg(request.bodyFile(), bodyFile->errorString()));
        }
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, bodyFile->size());
        // The file can be read again from its start; it is never copied whole into memory.
        outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    }
    if (lcHttp().isDebugEnabled()) {
        const QByteArray body =
            bodyFile
                ? QStringLiteral("(%1 bytes from %2)").arg(bodyFile->size()).arg(request.bodyFile()).toUtf8()
                : request.body();
        qCDebug(lcHttp).noquote() << http_redaction::describe(request.describe(), request.headers(), body);
    }

    // The reply resumes this coroutine from inside its own signals (finished, or abort), so the frame
    // must not delete it there: it goes on the next event-loop turn, and the body file with it.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
        start(threadManager(), request, outgoing, bodyFile.get()));
    if (bodyFile) {
        bodyFile.release()->setParent(reply.get());
    }
    bool timedOut = false;
    QNetworkReply* pending = reply.get();
    QTimer deadline;
    deadline.setSingleShot(true);
    // Aborting from the timer's own signal would end the frame, and with it the timer, mid-emission.
    QObject::connect(&deadline, &QTimer::timeout, pending, [&timedOut, pending] {
        timedOut = true;
        QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    // With a limit the body is taken as it arrives, so that Qt holds no more than a piece of it, and
    // an answer that grows past the limit is cut off there. Connected through `scope`, which ends with
    // this frame.
    const std::optional<qint64> limit = request.bodyLimit();
    bool tooLarge = false;
    QByteArray received;
    QObject scope;
    if (limit) {
        // Set again once the answer's head is in: Qt forgets a size set before its HTTP thread has begun
        // the exchange, which for a request with a body it begins at once.
        pending->setReadBufferSize(kBodyPiece);
        // And once more as soon as Qt has handed the exchange to that thread: waiting for the answer's
        // head leaves that thread free to read far ahead of a busy UI thread (hundreds of megabytes
        // under load).
        QMetaObject::invokeMethod(
            pending, [pending] { pending->setReadBufferSize(kBodyPiece); }, Qt::QueuedConnection);
        const auto cutOff = [&tooLarge, &received, pending] {
            if (!tooLarge) {
                tooLarge = true;
                received = QByteArray();
                QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        };
        QObject::connect(pending, &QNetworkReply::metaDataChanged, &scope, [pending, limit, cutOff] {
            pending->setReadBufferSize(kBodyPiece);
            const QVariant length = pending->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > *limit) {
                cutOff();
            }
        });
        QObject::connect(pending, &QNetworkReply::readyRead, &scope,
                         [&tooLarge, &received, pending, limit, cutOff] {
                             const QByteArray piece = pending->readAll();
                             if (tooLarge) {
                                 return;
                             }
                             if (received.size() + piece.size() > *limit) {
                                 cutOff();
                                 return;
                             }
                             received += piece;
                         });
    }
    QString refusedRedirect;
    if (request.redirectCheck()) {
        QObject::connect(
            pending, &QNetworkReply::redirected, &scope,
            [&refusedRedirect, &request, pending](const QUrl& target) {
                if (request.redirectCheck()(pending->url().resolved(target))) {
                    Q_EMIT pending->redirectAllowed();
                } else if (refusedRedirect.isEmpty()) {
                    refusedRedirect = target.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
                    QMetaObject::invokeMethod(pending, &QNetworkReply::abort, Qt::QueuedConnection);
                }
            });
    }
    deadline.start(request.timeLimit());
    co_await pending;
    deadline.stop();

    if (!refusedRedirect.isEmpty()) {
        throw AppError(AppError::Kind::Network, QStringLiteral("%1 redirects to %2, which is not followed")
                                                    .arg(request.describe(), refusedRedirect));
    }
    if (timedOut) {
        throw HttpError::timedOut(request);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (limit && !tooLarge) {
        received += reply->readAll();
        tooLarge = received.size() > *limit;
    }
    if (tooLarge) {
        throw HttpError::tooLarge(request, status.toInt(), *limit);
    }
    // Without a status there was no answer; a connection lost after the status cut the body short.
    if (!status.isValid() || isTransportFailure(reply->error())) {
        throw HttpError::transportFailed(request, reply->errorString());
    }
    HttpResponse answer(status.toInt(),
                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                        reply->rawHeaderPairs(), limit ? std::move(received) : reply->readAll());
    qCDebug(lcHttp).noquote()
        << request.describe() + QStringLiteral(" answered ") +
               http_redaction::describe(
                   QStringLiteral("%1 %2").arg(answer.status()).arg(answer.reasonPhrase()), answer.headers(),
                   answer.body());
    if (answer.status() >= 400 && !request.anyStatusAccepted()) {
        throw HttpError::answered(request, answer);
    }
    co_return answer;
}
