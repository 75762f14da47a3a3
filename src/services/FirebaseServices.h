#pragma once

#include "services/FirebaseAuthClient.h"

#include <QString>
#include <qcoro/qcorotask.h>
#include <variant>

// The account operations of the sign-in screens over the process-wide authentication client. Neither
// signIn nor signUp fails to its caller: a failure comes back as its text.
class FirebaseServices {
public:
    using Result = std::variant<AuthAccount, QString>;

    // Fails (AppError State) when the authentication client was not initialised at start.
    FirebaseServices();

    // Signs in and reads the signed-in account.
    QCoro::Task<Result> signIn(QString email, QString password);
    // As signIn, but a failure is thrown as it came, for a caller that tells its causes apart.
    QCoro::Task<AuthAccount> signInAccount(QString email, QString password);
    // Creates the account, which is then signed in.
    QCoro::Task<Result> signUp(QString email, QString password);
    // Forgets the sign-in tokens.
    void signOut();

    static bool isAccount(const Result& result) { return std::holds_alternative<AuthAccount>(result); }

private:
    FirebaseAuthClient* m_client;
};
