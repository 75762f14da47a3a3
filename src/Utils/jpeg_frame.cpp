#include "Utils/jpeg_frame.h"

#include <QByteArray>
#include <QIODevice>

namespace {

std::optional<QByteArray> readExactly(QIODevice& device, qint64 size) {
    QByteArray bytes = device.read(size);
    if (bytes.size() != size) {
        return std::nullopt;
    }
    return bytes;
}

int bigEndian16(const QByteArray& bytes, int at) {
    return (static_cast<uchar>(bytes.at(at)) << 8) | static_cast<uchar>(bytes.at(at + 1));
}

// SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool isStartOfFrame(uchar code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

} // namespace

std::optional<QSize> jpegFrameSize(QIODevice& device) {
    const std::optional<QByteArray> start = readExactly(device, 2);
    if (!start || *start != QByteArrayLiteral("\xFF\xD8")) {
        return std::nullopt;
    }
    while (true) {
        std::optional<QByteArray> marker = readExactly(device, 2);
        if (!marker || static_cast<uchar>(marker->at(0)) != 0xFF) {
            return std::nullopt;
        }
        // Fill bytes (0xFF) may stand before a marker.
        while (static_cast<uchar>(marker->at(1)) == 0xFF) {
            const std::optional<QByteArray> next = readExactly(device, 1);
            if (!next) {
                return std::nullopt;
            }
            (*marker)[1] = next->at(0);
        }
        const auto code = static_cast<uchar>(marker->at(1));
        if (code == 0xDA || code == 0xD9) {
            return std::nullopt; // image data or its end before any frame header
        }
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            continue; // markers without a length
        }
        const std::optional<QByteArray> lengthBytes = readExactly(device, 2);
        if (!lengthBytes) {
            return std::nullopt;
        }
        const int length = bigEndian16(*lengthBytes, 0);
        if (length < 2) {
            return std::nullopt;
        }
        if (isStartOfFrame(code)) {
            // Precision, then height and width.
            if (length < 7) {
                return std::nullopt;
            }
            const std::optional<QByteArray> frame = readExactly(device, 5);
            if (!frame) {
                return std::nullopt;
            }
            return QSize(bigEndian16(*frame, 3), bigEndian16(*frame, 1));
        }
        if (!device.seek(device.pos() + length - 2)) {
            return std::nullopt;
        }
    }
}
