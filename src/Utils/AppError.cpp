/*
 * Fills the std::runtime_error text and the QString message from one string.
 */
#include "Utils/AppError.h"

AppError::AppError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}
