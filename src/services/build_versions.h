#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The installer builds listed in the object store, and which of them is the newest.
namespace build_versions {

// Searched anywhere in a key; the dots are not escaped and match any character.
inline constexpr char kBuildFilePattern[] = R"(verdalis_kernvista_(\d+.\d+.\d+).msi)";

// The first match's version text in a key, or none.
std::optional<QString> versionInKey(const QString& key);

// The matched version texts of the keys, in listing order.
QStringList versionsInKeys(const QStringList& keys);

// The newest of the texts by semantic version precedence, of equal ones the later listed. Throws
// AppError (Format) for an empty list or a text that does not parse where it is compared.
QString newestVersion(const QStringList& versions);

} // namespace build_versions
