/*
 * Wraps an optional so that a read goes through a check, whether by get() or by implicit
 * conversion, and a missing assignment surfaces as an error carrying the field's name.
 */
#pragma once

#include "Utils/AppError.h"

#include <QString>
#include <optional>
#include <utility>

// A field with no default: reading it before it was assigned throws AppError (State).
template <class T> class Required {
public:
    explicit Required(const char* name) : m_name(name) {}

    Required& operator=(T value) {
        m_value = std::move(value);
        return *this;
    }

    const T& get() const {
        if (!m_value) {
            throw AppError(AppError::Kind::State,
                           QStringLiteral("%1 was read before it was assigned").arg(QLatin1String(m_name)));
        }
        return *m_value;
    }
    operator const T&() const { return get(); }
    bool isAssigned() const { return m_value.has_value(); }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* m_name;
    std::optional<T> m_value;
};
