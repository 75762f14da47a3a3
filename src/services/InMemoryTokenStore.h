#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The sign-in tokens of the cloud services: held in memory only, never written anywhere, so every
// start of the application begins signed out.
struct AuthTokens {
    QString localId;
    QString idToken;
    QString refreshToken;
    // When the ID token stops being accepted (UTC).
    QDateTime expiresAt;
};

class InMemoryTokenStore {
public:
    std::optional<AuthTokens> tokens() const { return m_tokens; }
    void setTokens(const AuthTokens& tokens);
    void clear();
    // Counts every change, so that a refresh that finishes after a sign-out or a new sign-in does
    // not bring old tokens back.
    quint64 generation() const { return m_generation; }

private:
    std::optional<AuthTokens> m_tokens;
    quint64 m_generation = 0;
};
