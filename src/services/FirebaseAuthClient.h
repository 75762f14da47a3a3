#pragma once

#include "services/FirebaseSettings.h"
#include "services/InMemoryTokenStore.h"

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

// What the authentication service tells of an account; never its tokens.
struct AuthAccount {
    QString localId;
    QString email;
    QString displayName;
};

// The process-wide client of Firebase Authentication over its REST API: e-mail and password sign-in
// and sign-up, reading the signed-in account, and sign-out as forgetting the tokens. The tokens stay
// in its token store in memory; the ID token is refreshed before it expires. Refusals of the service
// throw FirebaseAuthError, failed requests HttpError, a call that needs tokens without them AppError
// (State).
class FirebaseAuthClient {
public:
    // An ID token this close to its expiry is refreshed before it is used.
    static constexpr std::chrono::seconds kRefreshMargin{300};

    FirebaseAuthClient(FirebaseSettings settings, std::shared_ptr<InMemoryTokenStore> tokenStore);

    // The process-wide client; initialize replaces it (start-up, tests).
    static void initialize(FirebaseSettings settings, std::shared_ptr<InMemoryTokenStore> tokenStore);
    static FirebaseAuthClient* instance();

    QCoro::Task<AuthAccount> signInWithPassword(QString email, QString password);
    // The new account is signed in.
    QCoro::Task<AuthAccount> signUp(QString email, QString password);
    // The signed-in account, read from the service.
    QCoro::Task<AuthAccount> currentAccount();
    void signOut();
    bool isSignedIn() const;

    // The ID token to send, refreshed first when it expires within kRefreshMargin.
    QCoro::Task<QString> idToken();

    const FirebaseSettings& settings() const { return m_settings; }
    InMemoryTokenStore& tokenStore() const { return *m_tokenStore; }

private:
    QCoro::Task<QJsonObject> post(QUrl url, QByteArray body, QByteArray contentType);
    QCoro::Task<AuthAccount> passwordCall(QString method, QString email, QString password);
    QCoro::Task<void> refresh();
    QUrl withKey(QUrl url) const;

    FirebaseSettings m_settings;
    std::shared_ptr<InMemoryTokenStore> m_tokenStore;
};
