#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class QFile;
class QUrl;

// File names as the system holds them. Qt's local 8-bit file name encoding (QFile::decodeName and
// encodeName) cannot carry a name that is not valid UTF-8: it turns the stray bytes into U+FFFD, and
// the file can no longer be opened by that name. Such a name is kept here with each stray byte as
// U+DC80..U+DCFF, the form Python gives file names too, so that the AI service opens the same file
// from the JSON text of the name. On Windows, where names are UTF-16, these are Qt's own functions.
namespace LocalFileName {

// The name of the system's bytes: Qt's decoding where that gives the same bytes back, else the
// escaped form.
QString decode(const QByteArray& native);
// The system's bytes of a name in either form.
QByteArray encode(const QString& name);

// Opens a regular file for reading by its name in either form. False, with the reason in `error`,
// for a missing file, a folder, a FIFO, socket or device (never waited on), or one that cannot be read.
bool openRegularFile(QFile& file, const QString& path, QString* error = nullptr);

// The local file a file URL names (a drop's), its percent-encoded bytes kept as they are.
QString ofLocalUrl(const QUrl& url);

enum class Kind { Missing, File, Folder, Other };
// What the path names, links followed.
Kind kindOf(const QString& path);

// The regular files directly inside a folder (links followed), as absolute paths in name order;
// nothing when the folder cannot be listed.
std::optional<QStringList> filesIn(const QString& folder);

} // namespace LocalFileName
