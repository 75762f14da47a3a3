// Fuzzes the metadata reading path: exiv2 over arbitrary bytes, then the tag-to-position and
// tag-to-date conversions. A failure reported as AppError is fine; a crash or sanitizer report is not.

#include "Utils/AppError.h"
#include "Utils/exif_tags.h"
#include "Utils/helpers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ExifTagMap tags = readExifTagsFromBytes(bytes);
    (void)dateFromExifTags(tags);
    try {
        (void)positionFromExifTags(tags);
    } catch (const AppError&) {
    }
    return 0;
}
