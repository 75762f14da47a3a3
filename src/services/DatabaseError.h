#pragma once

#include "Utils/AppError.h"

// A failure reported by the database engine; the message is the engine's own text.
class DatabaseError : public AppError {
public:
    DatabaseError(int code, const QString& message) : AppError(Kind::Database, message), m_code(code) {}

    // The engine's extended result code (0 for failures the store itself detects).
    int code() const { return m_code; }

private:
    int m_code;
};
