#pragma once

// Large JPEG inputs for the benchmarks: a detailed picture (smooth field plus noise, like foliage seen
// from above) encoded at the resolution that gives about the asked size, so that the file is as
// costly to read and decode as a drone image of that size.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>
#include <QtMath>
#include <cmath>

namespace bench_images {

inline QByteArray encodedJpeg(const QSize& size, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 noise = random.generate();
            const int field = int(60 * std::sin(x / 97.0) * std::cos(y / 71.0));
            const auto channel = [&](int base, int shift) {
                return qBound(0, base + field + int((noise >> shift) & 0x7f) - 64, 255);
            };
            line[x] = qRgb(channel(90, 0), channel(140, 8), channel(70, 16));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

// A 4:3 JPEG within a few per cent of the asked size.
inline QByteArray jpegOfAbout(qint64 targetBytes, quint32 seed = 1) {
    const QSize probe(800, 600);
    const double bytesPerPixel = double(encodedJpeg(probe, seed).size()) / (probe.width() * probe.height());
    const double pixels = double(targetBytes) / bytesPerPixel;
    const int width = int(std::sqrt(pixels * 4.0 / 3.0)) & ~15;
    return encodedJpeg(QSize(width, width * 3 / 4), seed);
}

// The same picture with a comment segment after the start marker: distinct bytes, same decoding.
inline QByteArray withComment(const QByteArray& jpeg, const QByteArray& comment) {
    const int length = int(comment.size()) + 2;
    QByteArray segment("\xFF\xFE", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(comment);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace bench_images
