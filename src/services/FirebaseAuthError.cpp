#include "services/FirebaseAuthError.h"

#include <QJsonDocument>
#include <QJsonObject>

FirebaseAuthError::FirebaseAuthError(int status, const QString& code)
    : AppError(Kind::Http, code.isEmpty()
                               ? QStringLiteral("The authentication service refused (HTTP %1)").arg(status)
                               : code),
      m_status(status), m_code(code) {}

QString FirebaseAuthError::codeFromBody(const QByteArray& body) {
    const QJsonObject error =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
    return error.value(QStringLiteral("message")).toString().trimmed();
}

bool FirebaseAuthError::isCredentialRefusal() const {
    const QString name = m_code.section(QLatin1Char(' '), 0, 0);
    return name == QStringLiteral("INVALID_PASSWORD") || name == QStringLiteral("EMAIL_NOT_FOUND") ||
           name == QStringLiteral("INVALID_LOGIN_CREDENTIALS");
}
