#pragma once

#include <QString>
#include <exception>

// What a failed store operation means to the user, in one line: a full disk, with the space left on
// it, or the engine's reason.
namespace StoreFailure {

// The engine ran out of room on the disk (any operation, any file of the store).
bool isDiskFull(const std::exception& error);
// The free space, in whole MB, of the disk that holds `folder` (or its nearest existing parent).
qint64 freeMegabytes(const QString& folder);
// "The disk holding the local store is full (N MB free)" or
// "The local store could not be written: REASON"; `folder` is the store's folder.
QString describe(const std::exception& error, const QString& folder);

} // namespace StoreFailure
