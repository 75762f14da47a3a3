#pragma once

#include "Utils/AppError.h"

#include <QString>
#include <exception>

// A failed sign-in with what caused it, so that the screen can say more than "Error signing in". Its
// text is the failure's own, for the console.
class SignInFailure : public AppError {
public:
    enum class Cause { WrongCredentials, UnknownEmail, Unreachable, TooManyAttempts, Other };

    SignInFailure(Cause cause, const QString& message);

    // The cause of a failure thrown by the authentication or document client.
    static Cause causeOf(const std::exception& error);
    // The line under "Error signing in"; empty when the cause is not known.
    static QString causeLine(Cause cause);

    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};
