/*
 * Chains the remote sign-in, the cloud's user documents and the local store into the steps of
 * signing in, registering and signing out. Each coroutine makes its own service objects, so what
 * outlasts a call lives in the services, the local store and the ControllerBindings singleton. A
 * sign-in passes through the remote check, the document lookup and the local write in that order,
 * and a failure ends it at that point. countUnsyncedScans supplies the number that
 * unsyncedScansLine words as a warning, which has to be shown before forgetLocalAccount deletes
 * the scans.
 */
#include "services/AccountFlows.h"

#include "Controllers/MainController.h"
#include "Utils/AppError.h"
#include "Utils/controller_bindings.h"
#include "services/FirebaseServices.h"
#include "services/FirestoreServices.h"
#include "services/LocalDbServices.h"
#include "services/SignInFailure.h"

#include <algorithm>
#include <memory>

namespace account_flows {

// The strings are taken by value because the coroutine's frame must own them: a reference could
// dangle once the task is suspended at its first co_await.
QCoro::Task<User> signInAndRemember(QString email, QString password) {
    FirebaseServices firebase;
    FirestoreServices firestore;
    LocalDbServices store;

    QList<FirestoreDocument> documents;
    try {
        QCoro::Task<AuthAccount> signingIn = firebase.signInAccount(email, password);
        co_await signingIn;
        QCoro::Task<QList<FirestoreDocument>> finding = firestore.getUserByEmail(email);
        documents = co_await finding;
    } catch (const std::exception& error) {
        // An AppError passes on its own message; other standard exceptions pass on what(), read as
        // UTF-8. Both keep the cause that causeOf derives from the original exception.
        const auto* appError = dynamic_cast<const AppError*>(&error);
        throw SignInFailure(SignInFailure::causeOf(error),
                            appError != nullptr ? appError->message() : QString::fromUtf8(error.what()));
    }
    if (documents.isEmpty()) {
        // Signed in, but the cloud keeps no user of that address: to the user, no such account.
        throw SignInFailure(SignInFailure::Cause::UnknownEmail,
                            QStringLiteral("The account has no user document"));
    }
    const FirestoreDocument& document = documents.first();
    User user;
    user.email = email;
    user.name = document.fields.value(QStringLiteral("name")).toString();
    user.password = password;
    user.token = document.id();
    QCoro::Task<QList<User>> readingStored = store.getUsers();
    const QList<User> stored = co_await readingStored;
    // Reusing the id of a stored user makes the save hit the same record. The comparison ignores
    // case, so an address stored as "Ann@..." with id 4 and now typed as "ann@..." is saved under
    // id 4, with the new spelling.
    for (const User& known : stored) {
        if (known.email.compare(email, Qt::CaseInsensitive) == 0) {
            user.id = known.id;
            break;
        }
    }
    // Waited for, so that the home screen's check of the stored user always finds it.
    QCoro::Task<void> saving = store.saveUser(user);
    co_await saving;
    co_return user;
}

void handOverControllers() {
    ControllerBindings& bindings = ControllerBindings::instance();
    // The new controller is built on each call, before it is known whether one is registered. Work
    // on the returned reference, which is the registered controller in either case.
    MainController& registered = bindings.registerMainControllerIfAbsent(std::make_unique<MainController>());
    registered.updateFirestoreAuthentication();
}

QCoro::Task<void> registerAccount(QString name, QString email, QString password) {
    FirebaseServices firebase;
    FirestoreServices firestore;

    QCoro::Task<FirebaseServices::Result> signingUp = firebase.signUp(email, password);
    const FirebaseServices::Result result = co_await signingUp;
    // signUp reports a refusal inside its result instead of throwing, so the text is turned into
    // an exception here.
    if (!FirebaseServices::isAccount(result)) {
        throw AppError(AppError::Kind::State, std::get<QString>(result));
    }
    // Registration never leaves the new account signed in, also when its user document fails.
    try {
        QCoro::Task<void> adding =
            firestore.addUser(QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("name"), name}});
        co_await adding;
    } catch (...) {
        // Signing out has to come before the rethrow, which leaves the coroutine. It ends the
        // session only; the account created above is not removed here.
        firebase.signOut();
        throw;
    }
    firebase.signOut();
}

QCoro::Task<void> forgetLocalAccount() {
    LocalDbServices store;
    // As the users go first, a failure in one of the later deletions happens when the stored user
    // is already gone.
    QCoro::Task<void> users = store.deleteUsers();
    co_await users;
    QCoro::Task<void> scans = store.deleteAllScan();
    co_await scans;
    QCoro::Task<void> images = store.deleteImages();
    co_await images;
}

QCoro::Task<qsizetype> countUnsyncedScans() {
    LocalDbServices store;
    QCoro::Task<QList<History>> reading = store.getAllHistory();
    const QList<History> scans = co_await reading;
    co_return std::count_if(scans.cbegin(), scans.cend(), [](const History& scan) { return !scan.isSynced; });
}

QString unsyncedScansLine(qsizetype count) {
    // Zero and negative counts give an empty line, 1 gives the singular, and 3 gives "3 unsynced
    // scans will be lost."
    if (count <= 0) {
        return QString();
    }
    return count == 1 ? QStringLiteral("1 unsynced scan will be lost.")
                      : QStringLiteral("%1 unsynced scans will be lost.").arg(count);
}

} // namespace account_flows
