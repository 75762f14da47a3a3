/*
 * Finds the newest installer build in a listing of object keys. One pattern cuts the version texts
 * out of the keys, and a single pass then compares them; keys without a version drop out, so a
 * listing with none leaves nothing to compare, and that throws.
 */
#include "services/build_versions.h"

#include "Utils/AppError.h"
#include "Utils/semver.h"

#include <QRegularExpression>

namespace build_versions {

std::optional<QString> versionInKey(const QString& key) {
    static const QRegularExpression pattern(QString::fromLatin1(kBuildFilePattern));
    const QRegularExpressionMatch match = pattern.match(key);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

QStringList versionsInKeys(const QStringList& keys) {
    QStringList versions;
    for (const QString& key : keys) {
        if (std::optional<QString> version = versionInKey(key)) {
            versions.append(*version);
        }
    }
    return versions;
}

QString newestVersion(const QStringList& versions) {
    if (versions.isEmpty()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("No installer build is listed"));
    }
    QString candidate = versions.first();
    for (qsizetype i = 1; i < versions.size(); ++i) {
        // Replacing on a tie as well lets the later of two equal versions win.
        if (!isNewerVersion(candidate, versions[i])) {
            candidate = versions[i];
        }
    }
    return candidate;
}

} // namespace build_versions
