#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A version of Semantic Versioning 2.0.0, compared by its precedence: major, minor and patch as
// numbers, then the pre-release identifiers (a version with them ranks below the same version
// without); build metadata is kept but never compared.
class SemVer {
public:
    // None for a text that is not a semantic version ("1.2", "01.2.3", "1-2-3", "v1.2.3").
    static std::optional<SemVer> parse(const QString& text);
    // Like parse, but throws AppError (kind Format) naming the text.
    static SemVer parseOrThrow(const QString& text);

    // Negative, zero or positive as a ranks below, equal to or above b.
    static int comparePrecedence(const SemVer& a, const SemVer& b);

    quint64 major() const { return m_major; }
    quint64 minor() const { return m_minor; }
    quint64 patch() const { return m_patch; }
    QStringList preRelease() const { return m_preRelease; }
    QStringList build() const { return m_build; }

    friend bool operator<(const SemVer& a, const SemVer& b) { return comparePrecedence(a, b) < 0; }
    friend bool operator>(const SemVer& a, const SemVer& b) { return comparePrecedence(a, b) > 0; }

private:
    quint64 m_major = 0;
    quint64 m_minor = 0;
    quint64 m_patch = 0;
    QStringList m_preRelease;
    QStringList m_build;
};

// True when the version text newer ranks above older; throws AppError (Format) when either does not parse.
bool isNewerVersion(const QString& newer, const QString& older);
