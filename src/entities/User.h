#pragma once

#include <QString>
#include <optional>

// The signed-in account. In memory the password is the one typed; the store keeps it protected.
struct User {
    std::optional<qint64> id;
    QString name;
    QString email;
    QString password;
    QString token;

    bool operator==(const User&) const = default;
};
