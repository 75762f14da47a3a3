#include "Utils/AppError.h"

AppError::AppError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

HttpError::HttpError(int status, const QString& reasonPhrase, const QByteArray& body)
    : AppError(Kind::Http, QStringLiteral("HTTP %1 %2").arg(status).arg(reasonPhrase)), m_status(status),
      m_reasonPhrase(reasonPhrase), m_body(body) {}
