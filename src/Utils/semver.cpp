#include "Utils/semver.h"

#include "Utils/AppError.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

bool isNumeric(const QString& identifier) {
    return std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int compareIdentifiers(const QString& a, const QString& b) {
    const bool aNumeric = isNumeric(a);
    const bool bNumeric = isNumeric(b);
    if (aNumeric && bNumeric) {
        // No leading zeros, so the longer text is the larger number; this holds past 64 bits too.
        if (a.size() != b.size()) {
            return a.size() < b.size() ? -1 : 1;
        }
        return a.compare(b);
    }
    if (aNumeric != bNumeric) {
        return aNumeric ? -1 : 1;
    }
    // ASCII order: the pattern admits only ASCII letters, digits and hyphens.
    return a.compare(b, Qt::CaseSensitive);
}

int sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

std::optional<SemVer> SemVer::parse(const QString& text) {
    // The grammar of semver.org: numbers without leading zeros, dot-separated identifiers of
    // [0-9A-Za-z-], numeric pre-release identifiers without leading zeros.
    static const QRegularExpression grammar(QStringLiteral(
        R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
        R"((?:-((?:0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)"));
    const QRegularExpressionMatch match = grammar.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    SemVer version;
    bool ok = true;
    version.m_major = match.captured(1).toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    version.m_minor = match.captured(2).toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    version.m_patch = match.captured(3).toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    if (match.hasCaptured(4)) {
        version.m_preRelease = match.captured(4).split(QLatin1Char('.'));
    }
    if (match.hasCaptured(5)) {
        version.m_build = match.captured(5).split(QLatin1Char('.'));
    }
    return version;
}

SemVer SemVer::parseOrThrow(const QString& text) {
    std::optional<SemVer> version = parse(text);
    if (!version) {
        throw AppError(AppError::Kind::Format, QStringLiteral("\"%1\" is not a semantic version").arg(text));
    }
    return *version;
}

int SemVer::comparePrecedence(const SemVer& a, const SemVer& b) {
    if (a.m_major != b.m_major) {
        return a.m_major < b.m_major ? -1 : 1;
    }
    if (a.m_minor != b.m_minor) {
        return a.m_minor < b.m_minor ? -1 : 1;
    }
    if (a.m_patch != b.m_patch) {
        return a.m_patch < b.m_patch ? -1 : 1;
    }
    if (a.m_preRelease.isEmpty() || b.m_preRelease.isEmpty()) {
        return a.m_preRelease.isEmpty() == b.m_preRelease.isEmpty() ? 0 : (a.m_preRelease.isEmpty() ? 1 : -1);
    }
    const qsizetype common = std::min(a.m_preRelease.size(), b.m_preRelease.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (const int order = compareIdentifiers(a.m_preRelease[i], b.m_preRelease[i]); order != 0) {
            return sign(order);
        }
    }
    return a.m_preRelease.size() == b.m_preRelease.size()
               ? 0
               : (a.m_preRelease.size() < b.m_preRelease.size() ? -1 : 1);
}

bool isNewerVersion(const QString& newer, const QString& older) {
    return SemVer::parseOrThrow(newer) > SemVer::parseOrThrow(older);
}
