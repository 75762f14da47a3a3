#pragma once

#include "Utils/AppError.h"

#include <QByteArray>
#include <QString>

// A refusal of the authentication service: its error code ("INVALID_PASSWORD", "EMAIL_EXISTS",
// "WEAK_PASSWORD : ..."), read from the answer's body, never with the request's secrets.
class FirebaseAuthError : public AppError {
public:
    FirebaseAuthError(int status, const QString& code);

    // The code of an error answer's body ({"error": {"message": CODE}}); empty when it has none.
    static QString codeFromBody(const QByteArray& body);

    int status() const { return m_status; }
    QString code() const { return m_code; }
    // Wrong password or unknown address, in either form the service answers them:
    // INVALID_PASSWORD / EMAIL_NOT_FOUND, or INVALID_LOGIN_CREDENTIALS.
    bool isCredentialRefusal() const;

private:
    int m_status;
    QString m_code;
};
