#pragma once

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
