#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The images a drop on the diagnosis form's image area selects.

// A path names an image when, in lower case, it ends with ".jpg", ".jpeg", ".png", ".gif" or ".bmp".
bool isAcceptedImagePath(const QString& path);

// The new selection for the dropped local paths, in drop order. When the last item's path has a ".",
// the drop is taken as files: every dropped image path. Otherwise the last item is taken as a folder:
// the image entries directly inside it, in the order the system lists them. Nothing (no change of the
// selection) for an empty drop or a folder that cannot be listed. Reads the disk: keep it off the UI thread.
std::optional<QStringList> selectionFromDrop(const QStringList& droppedPaths);
