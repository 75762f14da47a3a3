#pragma once

#include <QString>
#include <QStringList>

// The Python libraries the AI service needs, and how to tell whether one is there.
namespace SetupLibraries {

// The libraries checked when the service names none, in the order they are checked.
QStringList requiredLibraries();

// The requirement names of a requirements.txt text, in order: versions, markers, extras, comments,
// options and blank lines are left out, duplicates kept once.
QStringList requirementNames(const QString& requirementsText);

// The module a library is imported as ("opencv-python" -> "cv2", "pyyaml" -> "yaml", ...); a name the
// table does not know is imported under its own name with dashes as underscores.
QString importName(const QString& library);

// The distribution package that carries a library on Debian and Ubuntu ("flask" -> "python3-flask"),
// or an empty text when the table does not know one.
QString debianPackage(const QString& library);

} // namespace SetupLibraries
