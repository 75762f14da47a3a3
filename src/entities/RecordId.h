#pragma once

#include <QtGlobal>
#include <limits>
#include <optional>

// The id value that asks the store to assign a new id, as an id field may hold before the first save.
inline constexpr qint64 autoIncrementId = std::numeric_limits<qint64>::min();

// The id a record reports to the store: none when absent or still the auto-increment marker.
inline std::optional<qint64> storedIdOf(const std::optional<qint64>& id) {
    if (!id || *id == autoIncrementId) {
        return std::nullopt;
    }
    return id;
}
