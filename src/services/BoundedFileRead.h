#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

// Reads a file that another program names (the AI service's annotated copy) without trusting it: only
// a regular file of at most maxBytes that is an image by its content (ImageContent), read in pieces
// until the deadline. Anything else throws AppError(Io) with a reason that names the path. Safe to
// call on any thread.
namespace BoundedFileRead {

// Opens and inspects the file without reading more than its header: the checks read() makes before
// it reads the whole.
void check(const QString& path, qint64 maxBytes);
QByteArray read(const QString& path, qint64 maxBytes, QDeadlineTimer deadline);

} // namespace BoundedFileRead
