/*
 * Signs users in and up against the authentication service and keeps their tokens usable. Both
 * password calls go through passwordCall(), which posts the credentials and puts the tokens in the
 * token store; calls that need an ID token take it from idToken(), which runs refresh() when the
 * stored one is about to expire. Every request passes through post(), which adds the key and turns
 * refusals into FirebaseAuthError. The token store is the only state that changes, and it may be
 * shared with other code. initialize() has to run before instance() gives a client.
 */
#include "services/FirebaseAuthClient.h"

#include "services/FirebaseAuthError.h"
#include "services/HttpClient.h"
#include "services/HttpError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// Made on first use, and empty until initialize() fills it.
std::unique_ptr<FirebaseAuthClient>& sharedClient() {
    static std::unique_ptr<FirebaseAuthClient> client;
    return client;
}

QDateTime expiryFrom(const QJsonValue& expiresIn) {
    // The service writes the lifetime in seconds as text ("3600"); take a number too.
    bool ok = false;
    // Text that is no number leaves `ok` false, and a number with a fraction reads as 0; both end
    // in the one-hour default below, as do a missing value, "0" and "-5".
    qint64 seconds = expiresIn.isString() ? expiresIn.toString().toLongLong(&ok) : expiresIn.toInteger();
    if (expiresIn.isDouble()) {
        ok = true;
    }
    if (!ok || seconds <= 0) {
        seconds = 3600;
    }
    // Counted from this machine's clock when the answer is read, the same clock that idToken()
    // compares with.
    return QDateTime::currentDateTimeUtc().addSecs(seconds);
}

AuthAccount accountFrom(const QJsonObject& answer) {
    return AuthAccount{answer.value(QStringLiteral("localId")).toString(),
                       answer.value(QStringLiteral("email")).toString(),
                       answer.value(QStringLiteral("displayName")).toString()};
}

} // namespace

FirebaseAuthClient::FirebaseAuthClient(FirebaseSettings settings,
                                       std::shared_ptr<InMemoryTokenStore> tokenStore)
    : m_settings(std::move(settings)),
      m_tokenStore(tokenStore ? std::move(tokenStore) : std::make_shared<InMemoryTokenStore>()) {}

// A second call destroys the earlier client, so pointers taken from instance() end with it, and
// none of its calls may still be running.
void FirebaseAuthClient::initialize(FirebaseSettings settings,
                                    std::shared_ptr<InMemoryTokenStore> tokenStore) {
    sharedClient() = std::make_unique<FirebaseAuthClient>(std::move(settings), std::move(tokenStore));
}

FirebaseAuthClient* FirebaseAuthClient::instance() {
    return sharedClient().get();
}

// Adds to the query the URL already has, instead of replacing it.
QUrl FirebaseAuthClient::withKey(QUrl url) const {
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("key"), m_settings.effectiveApiKey());
    url.setQuery(query);
    return url;
}

// The arguments are taken by value because the coroutine outlives the call that started it; a
// reference could dangle while it is suspended.
QCoro::Task<QJsonObject> FirebaseAuthClient::post(QUrl url, QByteArray body, QByteArray contentType) {
    HttpRequest request(HttpRequest::Verb::Post, withKey(url));
    request.setHeader(QByteArrayLiteral("Content-Type"), contentType);
    request.setBody(body);
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = HttpClient::send(request);
        response = co_await sending;
    } catch (const HttpError& error) {
        // Status 0 means there is no refusal of the service to translate, so the error goes on
        // unchanged.
        if (error.status() == 0) {
            throw;
        }
        // The service's refusal, by its code; the request (with its secrets) stays out of it.
        throw FirebaseAuthError(error.status(), FirebaseAuthError::codeFromBody(error.body()));
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
    // Text that does not parse gives a null document, so this catches it together with valid JSON
    // that is an array.
    if (!document.isObject()) {
        throw AppError(AppError::Kind::Format,
                       QStringLiteral("The authentication service's answer is not JSON"));
    }
    co_return document.object();
}

// The method is joined to the path after a colon, as in "/accounts:signUp". The account comes from
// the same answer as the tokens, so no lookup follows.
QCoro::Task<AuthAccount> FirebaseAuthClient::passwordCall(QString method, QString email, QString password) {
    QUrl url = m_settings.identityToolkitBase();
    url.setPath(url.path() + QStringLiteral("/accounts:") + method);
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}};
    QCoro::Task<QJsonObject> calling =
        post(url, QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"));
    const QJsonObject answer = co_await calling;
    const QString idToken = answer.value(QStringLiteral("idToken")).toString();
    const QString refreshToken = answer.value(QStringLiteral("refreshToken")).toString();
    // Checked before anything is stored, so an incomplete answer leaves the earlier tokens in
    // place.
    if (idToken.isEmpty() || refreshToken.isEmpty()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("The authentication service gave no tokens"));
    }
    m_tokenStore->setTokens(AuthTokens{answer.value(QStringLiteral("localId")).toString(), idToken,
                                       refreshToken, expiryFrom(answer.value(QStringLiteral("expiresIn")))});
    co_return accountFrom(answer);
}

QCoro::Task<AuthAccount> FirebaseAuthClient::signInWithPassword(QString email, QString password) {
    return passwordCall(QStringLiteral("signInWithPassword"), email, password);
}

QCoro::Task<AuthAccount> FirebaseAuthClient::signUp(QString email, QString password) {
    return passwordCall(QStringLiteral("signUp"), email, password);
}

QCoro::Task<AuthAccount> FirebaseAuthClient::currentAccount() {
    // Comes first because it may renew the token, and it throws when nobody is signed in.
    QCoro::Task<QString> token = idToken();
    const QString current = co_await token;
    QUrl url = m_settings.identityToolkitBase();
    url.setPath(url.path() + QStringLiteral("/accounts:lookup"));
    const QJsonObject body{{QStringLiteral("idToken"), current}};
    QCoro::Task<QJsonObject> calling =
        post(url, QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"));
    const QJsonObject answer = co_await calling;
    const QJsonArray users = answer.value(QStringLiteral("users")).toArray();
    if (users.isEmpty()) {
        throw AppError(AppError::Kind::State, QStringLiteral("The signed-in account was not found"));
    }
    co_return accountFrom(users.first().toObject());
}

// Only forgets the tokens held here; no request is sent.
void FirebaseAuthClient::signOut() {
    m_tokenStore->clear();
}

// Tells whether tokens are held, not whether they are still valid: an expired ID token also gives
// true.
bool FirebaseAuthClient::isSignedIn() const {
    return m_tokenStore->tokens().has_value();
}

QCoro::Task<QString> FirebaseAuthClient::idToken() {
    std::optional<AuthTokens> tokens = m_tokenStore->tokens();
    if (!tokens) {
        throw AppError(AppError::Kind::State, QStringLiteral("Not signed in to the cloud services"));
    }
    // addSecs() takes the margin's count as seconds, so kRefreshMargin has to be in that unit.
    // With a margin of 300, a token that expires at 12:00 is renewed from 11:55 on.
    const QDateTime refreshFrom = tokens->expiresAt.addSecs(-kRefreshMargin.count());
    if (QDateTime::currentDateTimeUtc() >= refreshFrom) {
        QCoro::Task<void> refreshing = refresh();
        co_await refreshing;
        // The copy taken above still holds the old token, and a sign-out during the wait may have
        // emptied the store, so both are looked at afresh.
        tokens = m_tokenStore->tokens();
        if (!tokens) {
            throw AppError(AppError::Kind::State, QStringLiteral("Not signed in to the cloud services"));
        }
    }
    co_return tokens->idToken;
}

// Throws when the request fails, leaving the stored tokens as they were. With no tokens it returns
// quietly, and idToken() reports that case.
QCoro::Task<void> FirebaseAuthClient::refresh() {
    const std::optional<AuthTokens> before = m_tokenStore->tokens();
    // Read before the first suspension, so that it belongs to the tokens in `before`.
    const quint64 generation = m_tokenStore->generation();
    if (!before) {
        co_return;
    }
    QUrl url = m_settings.secureTokenBase();
    url.setPath(url.path() + QStringLiteral("/token"));
    // Encoded because characters such as + and & have a meaning of their own in a form body: "a+b"
    // is sent as "a%2Bb".
    const QByteArray form = QByteArrayLiteral("grant_type=refresh_token&refresh_token=") +
                            QUrl::toPercentEncoding(before->refreshToken);
    QCoro::Task<QJsonObject> calling =
        post(url, form, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QJsonObject answer = co_await calling;
    // This endpoint names its fields with underscores, unlike the password calls.
    const QString idToken = answer.value(QStringLiteral("id_token")).toString();
    const QString refreshToken = answer.value(QStringLiteral("refresh_token")).toString();
    if (idToken.isEmpty()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("The token refresh gave no ID token"));
    }
    // A sign-out or another sign-in while the refresh ran wins over it.
    if (m_tokenStore->generation() == generation) {
        // An answer without a new refresh token keeps the old one, so that the next renewal still
        // has one to send.
        m_tokenStore->setTokens(AuthTokens{before->localId, idToken,
                                           refreshToken.isEmpty() ? before->refreshToken : refreshToken,
                                           expiryFrom(answer.value(QStringLiteral("expires_in")))});
    }
}
