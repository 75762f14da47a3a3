#pragma once

#include <QString>

// Files and folders only their owner may open: the store and the key hold the user's data and
// secrets. Modes are set exactly, whatever the umask. No-ops on Windows, where the user's
// profile folders are already private.
namespace PrivateFiles {

// Creates the missing folders of `path` with mode 0700; folders that exist keep their mode.
// Throws AppError (Io) naming the folder that cannot be created.
void makeDirectory(const QString& path);

// Creates an empty file of mode 0600 unless one exists. Throws AppError (Io) on failure.
void createFile(const QString& path);

// Takes away every permission of group and others; true when the mode had to change.
bool restrictToOwner(const QString& path);

} // namespace PrivateFiles
