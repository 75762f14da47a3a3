/*
 * Sorts an exception from a sign-in attempt into one cause and turns that cause into a line for
 * the screen. causeOf tries the known exception types in turn and answers Other for the rest;
 * causeLine has no text for Other.
 */
#include "services/SignInFailure.h"

#include "services/FirebaseAuthError.h"
#include "services/HttpError.h"

SignInFailure::SignInFailure(Cause cause, const QString& message)
    : AppError(Kind::State, message), m_cause(cause) {}

SignInFailure::Cause SignInFailure::causeOf(const std::exception& error) {
    if (const auto* known = dynamic_cast<const SignInFailure*>(&error)) {
        // A failure that has been sorted before keeps its cause.
        return known->cause();
    }
    if (const auto* refusal = dynamic_cast<const FirebaseAuthError*>(&error)) {
        // "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled ..."
        const QString name = refusal->code().section(QLatin1Char(' '), 0, 0);
        // The code is cut at its first space, so a name followed by an explanation still compares
        // equal. This test precedes isCredentialRefusal(), so an unknown e-mail keeps its own
        // cause whatever that check covers.
        if (name == QLatin1String("EMAIL_NOT_FOUND")) {
            return Cause::UnknownEmail;
        }
        if (refusal->isCredentialRefusal()) {
            return Cause::WrongCredentials;
        }
        if (name == QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER")) {
            return Cause::TooManyAttempts;
        }
        return refusal->status() >= 500 ? Cause::Unreachable : Cause::Other;
    }
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
        // A failure kind other than Status counts as unreachable, and so does a server error: 503
        // gives Unreachable, 429 TooManyAttempts and 404 Other.
        if (http->failure() != HttpError::Failure::Status || http->status() >= 500) {
            return Cause::Unreachable;
        }
        return http->status() == 429 ? Cause::TooManyAttempts : Cause::Other;
    }
    return Cause::Other;
}

QString SignInFailure::causeLine(Cause cause) {
    switch (cause) {
    case Cause::WrongCredentials:
        return QStringLiteral("Wrong e-mail or password");
    case Cause::UnknownEmail:
        return QStringLiteral("No account with this e-mail");
    case Cause::Unreachable:
        return QStringLiteral("The sign-in service could not be reached");
    case Cause::TooManyAttempts:
        return QStringLiteral("Too many attempts; try again later");
    case Cause::Other:
        break;
    }
    return {};
}
