#pragma once

#include "entities/User.h"

#include <QString>
#include <qcoro/qcorotask.h>

// The account steps of the sign-in screens, without their widgets. Each throws AppError on failure
// (its text is for the console, never a secret); the screens show their own messages.
namespace account_flows {

// Signs in, takes the first user document with that e-mail, and stores the one local User: the typed
// e-mail and password, the document's "name" and its id as the token. A stored user with the same
// e-mail (signing in again) is replaced, not joined by a second one. Fails with SignInFailure, storing
// nothing, when signing in fails or no user document exists. The write has finished when the task completes.
QCoro::Task<User> signInAndRemember(QString email, QString password);

// Registers a fresh MainController unless one is registered, and marks the registered one signed in.
void handOverControllers();

// Creates the account, adds its user document ("email", "name"), and signs the new account out again.
QCoro::Task<void> registerAccount(QString name, QString email, QString password);

// Sign-out: deletes the local users, then the scans, then the images, each after the one before has
// finished; a failure stops the sequence there.
QCoro::Task<void> forgetLocalAccount();

// The local scans the cloud has no document for yet, which sign-out would lose.
QCoro::Task<qsizetype> countUnsyncedScans();
// "N unsynced scans will be lost." (one scan: "1 unsynced scan will be lost."); empty for 0.
QString unsyncedScansLine(qsizetype count);

} // namespace account_flows
