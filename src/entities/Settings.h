#pragma once

#include <QString>
#include <optional>

// One key/value setting; keys are not unique, the lowest id wins on lookup.
struct Settings {
    std::optional<qint64> id;
    QString key;
    QString value;

    bool operator==(const Settings&) const = default;
};
