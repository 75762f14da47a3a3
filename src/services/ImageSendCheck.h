#pragma once

#include <QString>

// Whether an image may go to the AI service at all: a small file whose header names a huge frame would
// make the service decode it into gigabytes, and a huge file would be read whole.
namespace ImageSendCheck {

inline constexpr qint64 maxFileBytes = qint64(512) << 20;

// Why the image at the path is not to be sent, or an empty text when it may be: a file above
// maxFileBytes, or a JPEG whose frame header names more than maxPixels pixels. Reads the file's segment
// headers only (blocking: call it off the UI thread). A file that cannot be opened is left to the
// service, which answers why.
QString refusal(const QString& path, qint64 maxPixels);

} // namespace ImageSendCheck
