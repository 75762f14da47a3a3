#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// The HTTP calls to the local AI service. The status code is not examined: any answer's body is the
// result, decoded by the charset its content type names, Latin-1 when it names none. A request that
// fails, or gets no answer within its time limit, throws HttpError (kind Network). Call on a thread
// with an event loop.

QCoro::Task<QString> getData(const QUrl& address, std::chrono::milliseconds timeLimit);
// With a body limit, a longer answer is not read past it and throws HttpError (TooLarge).
QCoro::Task<QString> postData(const QUrl& address, const QString& body, std::chrono::milliseconds timeLimit,
                              std::optional<qint64> bodyLimit = std::nullopt);

// Decodes an answer body by the charset parameter of a Content-Type value.
QString decodeAnswerBody(const QByteArray& body, const QByteArray& contentType);
