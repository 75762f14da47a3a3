#include "services/FirebaseServices.h"

#include "Utils/AppError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFirebase, "verdalis.services.firebase")

namespace {

QString failureText(const std::exception& error) {
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) {
        return appError->message();
    }
    return QString::fromUtf8(error.what());
}

} // namespace

FirebaseServices::FirebaseServices() : m_client(FirebaseAuthClient::instance()) {
    if (m_client == nullptr) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("The authentication client was not initialised"));
    }
}

QCoro::Task<AuthAccount> FirebaseServices::signInAccount(QString email, QString password) {
    FirebaseAuthClient* client = m_client;
    QCoro::Task<AuthAccount> signingIn = client->signInWithPassword(email, password);
    co_await signingIn;
    QCoro::Task<AuthAccount> reading = client->currentAccount();
    co_return co_await reading;
}

QCoro::Task<FirebaseServices::Result> FirebaseServices::signIn(QString email, QString password) {
    try {
        QCoro::Task<AuthAccount> signingIn = signInAccount(email, password);
        co_return Result(co_await signingIn);
    } catch (const std::exception& error) {
        qCInfo(lcFirebase).noquote() << "sign-in failed:" << failureText(error);
        co_return Result(failureText(error));
    }
}

QCoro::Task<FirebaseServices::Result> FirebaseServices::signUp(QString email, QString password) {
    FirebaseAuthClient* client = m_client;
    try {
        QCoro::Task<AuthAccount> signingUp = client->signUp(email, password);
        co_return Result(co_await signingUp);
    } catch (const std::exception& error) {
        qCInfo(lcFirebase).noquote() << "sign-up failed:" << failureText(error);
        co_return Result(failureText(error));
    }
}

void FirebaseServices::signOut() {
    m_client->signOut();
}
