#pragma once

#include <QByteArray>
#include <QString>

// Per-user protection of small secrets at rest. On Windows this is the Data Protection API in
// the current user's scope; elsewhere an authenticated secret box under a random 32-byte key kept
// in a file only the user can read (mode 0600) in the user's config directory.
// Failures throw AppError (Protection).
class DataProtection {
public:
    static QByteArray protect(const QByteArray& plain);
    // Fails when the bytes were protected for another user or machine, or were altered.
    static QByteArray unprotect(const QByteArray& protectedBytes);

    // The key file (not used on Windows). VERDALIS_KEY_DIR overrides its directory.
    static QString keyFilePath();
};
