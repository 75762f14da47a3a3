#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// The one base of the failures that services throw and screens catch.
class AppError : public std::runtime_error {
public:
    enum class Kind { Database, Io, Network, Http, Format, Protection, Process, State };

    AppError(Kind kind, const QString& message);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

// An HTTP answer that the caller treats as a failure.
class HttpError : public AppError {
public:
    HttpError(int status, const QString& reasonPhrase, const QByteArray& body);

    int status() const { return m_status; }
    QString reasonPhrase() const { return m_reasonPhrase; }
    QByteArray body() const { return m_body; }

private:
    int m_status;
    QString m_reasonPhrase;
    QByteArray m_body;
};
