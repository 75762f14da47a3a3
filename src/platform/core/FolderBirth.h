#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// When a folder came into being, as its file system tells: its birth time where the file system keeps
// one (Linux: statx's STATX_BTIME; Windows: its creation time), else the last change of its metadata,
// which is never earlier. The folder itself, not what a link there points to. Nothing when it cannot
// be examined.
namespace FolderBirth {

std::optional<QDateTime> of(const QString& folder);

} // namespace FolderBirth
