#pragma once

#include "entities/CheckedClasses.h"

#include <QString>
#include <optional>

// The AI service's health answer: ready when its body is a JSON object whose "status" is "OK". Such an
// object may name the classes the service detects in "classes", a list of "abiotic", "disease" and
// "insect"; a service that names none detects all three, as every service did before.
struct ServiceHealth {
    bool ready = false;
    // Only when the answer names them in that form; other names in the list are left out.
    std::optional<CheckedClasses> classes;
};

ServiceHealth parseHealthAnswer(const QString& body);
