/*
 * Writes known scans through LocalDbServices and reads the whole store back as JSON, so that
 * expected and actual contents can be compared, even across processes. Both writers save the scan
 * first, because its images are stored under the id that the save returns, and then add the images
 * one at a time. Image bytes and findings depend only on seed and index, so a test can recompute
 * the expected digest or detections without reading the writer's data. The reader walks from scans
 * to their images, detections and checked classes, and reduces each image to its digest.
 */
#pragma once

// What a test puts into a device's store and reads back from it: scans with images whose bytes follow
// from a seed, and the store as JSON (image bytes as SHA-256 digests), for this process and for the
// sync_device program alike.

#include "entities/History.h"
#include "services/LocalDbServices.h"
#include "support/RecordBuilders.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <qcoro/qcorotask.h>

namespace device_store {

// About 60 KB that differ for every seed and index: a 2 x 2 JPEG whose comment segment holds the
// seed, the index and bytes drawn from them, so that it reads as a picture by its content.
inline QByteArray imageBytes(int seed, int index) {
    // The explicit length is needed because the data holds zero bytes, at which a constructor
    // taking a plain C string would stop. Static, so the block is built once and shared by every
    // image.
    static const QByteArray afterStart(
        "\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x01\x00\x64\x00\x64\x00\x00\xff\xdb\x00\x43\x00\x10\x0b"
        "\x0c\x0e\x0c\x0a\x10\x0e\x0d\x0e\x12\x11\x10\x13\x18"
        "\x28\x1a\x18\x16\x16\x18\x31\x23\x25\x1d\x28\x3a\x33\x3d\x3c\x39\x33\x38\x37\x40\x48\x5c\x4e\x40\x44"
        "\x57\x45\x37\x38\x50\x6d\x51\x57\x5f\x62\x67\x68\x67"
        "\x3e\x4d\x71\x79\x70\x64\x78\x5c\x65\x67\x63\xff\xdb\x00\x43\x01\x11\x12\x12\x18\x15\x18\x2f\x1a\x1a"
        "\x2f\x63\x42\x38\x42\x63\x63\x63\x63\x63\x63\x63\x63"
        "\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63"
        "\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63\x63"
        "\x63\x63\x63\x63\xff\xc0\x00\x11\x08\x00\x02\x00\x02\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xc4"
        "\x00\x1f\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\xff\xc4\x00\xb5\x10\x00\x02"
        "\x01\x03\x03\x02\x04\x03\x05\x05\x04\x04\x00\x00\x01"
        "\x7d\x01\x02\x03\x00\x04\x11\x05\x12\x21\x31\x41\x06\x13\x51\x61\x07\x22\x71\x14\x32\x81\x91\xa1\x08"
        "\x23\x42\xb1\xc1\x15\x52\xd1\xf0\x24\x33\x62\x72\x82"
        "\x09\x0a\x16\x17\x18\x19\x1a\x25\x26\x27\x28\x29\x2a\x34\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47"
        "\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59\x5a\x63\x64"
        "\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94"
        "\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8"
        "\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6"
        "\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9"
        "\xea\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xc4\x00\x1f\x01\x00\x03\x01\x01\x01\x01\x01\x01\x01"
        "\x01\x01\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05"
        "\x06\x07\x08\x09\x0a\x0b\xff\xc4\x00\xb5\x11\x00\x02\x01\x02\x04\x04\x03\x04\x07\x05\x04\x04\x00\x01"
        "\x02\x77\x00\x01\x02\x03\x11\x04\x05\x21\x31\x06\x12"
        "\x41\x51\x07\x61\x71\x13\x22\x32\x81\x08\x14\x42\x91\xa1\xb1\xc1\x09\x23\x33\x52\xf0\x15\x62\x72\xd1"
        "\x0a\x16\x24\x34\xe1\x25\xf1\x17\x18\x19\x1a\x26\x27"
        "\x28\x29\x2a\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59\x5a"
        "\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77"
        "\x78\x79\x7a\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5"
        "\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9"
        "\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe2\xe3\xe4\xe5\xe6\xe7"
        "\xe8\xe9\xea\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff"
        "\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00\xcc\xa2\x8a\x2b\x9c\xf3\xcf\xff\xd9",
        630);
    // The readable prefix alone makes each pair distinct, whatever the drawn bytes are; the slash
    // keeps seed 1, index 12 ("1/12") apart from seed 11, index 2 ("11/2").
    QByteArray comment(QByteArray::number(seed) + '/' + QByteArray::number(index));
    // Unsigned 32-bit arithmetic wraps by definition, so each process draws the same bytes for a
    // pair. A change to these constants changes every digest, and programs built before and after
    // it no longer agree on the images.
    quint32 state = quint32(seed) * 2654435761u + quint32(index) * 40503u + 1u;
    for (int i = 0; i < 60'000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        comment.append(char(state >> 24));
    }
    // A JPEG segment's length counts its own two bytes, hence the 2. Seed 7, index 0 gives "7/0"
    // and 60000 drawn bytes: 60003 + 2 = 60005. The field has 16 bits, so the comment must stay
    // within 65533 bytes; raising the loop count much further would break the picture.
    const int length = int(comment.size()) + 2;
    QByteArray bytes("\xFF\xD8\xFF\xFE", 4);
    // The length goes high byte first, as JPEG requires: 60005 is written as EA 65. The rest of
    // the picture must follow the comment directly, since a reader finds the next segment by this
    // length.
    bytes.append(char(length >> 8)).append(char(length & 0xFF)).append(comment).append(afterStart);
    return bytes;
}

// 64 lowercase hex characters, so a dump stays small and a mismatch is readable.
inline QString digest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Internal linkage keeps these coroutines out of COMDAT sections, which clang 14 cannot compile with
// UBSan.
namespace {

// The detections kept for image `index` of a scan with findings.
inline QList<Detection> detectionsOf(int seed, int index) {
    // Has a box but an empty element, while the second detection has an element and no box, so
    // both forms pass through the store. The confidence depends on the index (0.25 for image 0,
    // 0.5 for image 2) in steps of an eighth, which a double holds exactly, so equality checks are
    // not upset by rounding.
    Detection stress{QStringLiteral("abiotic stress"), 0.25 + 0.125 * index, QRectF(4, 8, 120.5, 64), {}};
    // The element carries the seed, so findings of scans with different seeds can be told apart.
    Detection blight{QStringLiteral("leaf blight"), 0.875, std::nullopt,
                     QStringLiteral("{\"class\":\"disease\",\"seed\":%1}").arg(seed)};
    return {stress, blight};
}

// A scan with `count` images as a run of a service that checks `classes` stores it: each image with
// its capture date and detectionsOf(seed, index), the scan with the classes.
inline QCoro::Task<History> addScanWithFindings(QString name, int count, int seed, CheckedClasses classes) {
    // Lives in the coroutine's frame, as do the parameters taken by value, so all of them remain
    // valid across each co_await even when the caller's arguments are gone.
    LocalDbServices store;
    QCoro::Task<History> saving = store.saveScan(History(name, count, count, count, 0));
    const History scan = co_await saving;
    for (int index = 0; index < count; ++index) {
        support::ImageFields fields = support::cloudImageFields();
        fields.diseased = true;
        // Dividing by a double keeps the fraction: image 3 lies 0.003 degrees from the base, where
        // integer division would put the images of a small scan on one spot.
        fields.latitude += index / 1000.0;
        // Index 2 with seed 75 gives "2024:03:03 10:15:00": the day is index + 1 and the minute is
        // the seed modulo 60. Dates stay real for up to 31 images and seeds that are not negative.
        fields.date = QStringLiteral("2024:03:%1 10:%2:00")
                          .arg(index + 1, 2, 10, QLatin1Char('0'))
                          .arg(seed % 60, 2, 10, QLatin1Char('0'));
        // Each save is awaited before the next begins, so images are stored in index order. This
        // overload takes the detections along with the image and yields a number, which is not
        // needed here.
        QCoro::Task<qint64> storing = store.saveScanImages(
            support::scanImageItem(*scan.id, imageBytes(seed, index), fields), detectionsOf(seed, index));
        co_await storing;
    }
    QCoro::Task<void> checking = store.saveCheckedClasses(*scan.id, classes);
    co_await checking;
    // The value saveScan returned, not read again after the images and classes were added.
    co_return scan;
}

// A scan with `count` images of imageBytes(seed, 0 …); returns the stored scan.
inline QCoro::Task<History> addScan(QString name, int count, int seed) {
    LocalDbServices store;
    // Passes 0 where addScanWithFindings passes the count a third time, and saves neither
    // detections nor checked classes.
    QCoro::Task<History> saving = store.saveScan(History(name, count, count, 0, 0));
    const History scan = co_await saving;
    for (int index = 0; index < count; ++index) {
        support::ImageFields fields = support::cloudImageFields();
        fields.latitude += index / 1000.0;
        QCoro::Task<void> storing =
            store.saveScanImages(support::scanImageItem(*scan.id, imageBytes(seed, index), fields));
        co_await storing;
    }
    co_return scan;
}

// Absent confidences and boxes become JSON null instead of being left out, so a missing value
// differs from 0 and every entry has the same keys. A box is written as x, y, width, height, for
// example [4, 8, 120.5, 64].
inline QJsonArray detectionsJson(const QList<Detection>& detections) {
    QJsonArray array;
    for (const Detection& detection : detections) {
        const std::optional<QRectF>& box = detection.box;
        array.append(QJsonObject{
            {QStringLiteral("name"), detection.name},
            {QStringLiteral("confidence"),
             detection.confidence ? QJsonValue(*detection.confidence) : QJsonValue()},
            {QStringLiteral("box"),
             box ? QJsonValue(QJsonArray{box->x(), box->y(), box->width(), box->height()}) : QJsonValue()},
            {QStringLiteral("element"), detection.element}});
    }
    return array;
}

// {"scans": [{"id", "scanName", "timestamp" (ms), "isSynced", "checkedClasses", "images": [{"id",
// "historyId", "isSynced", "url" (null when absent), "imageDate", "detections", "digest"}]}]}, in id
// order.
inline QCoro::Task<QJsonObject> dump() {
    LocalDbServices store;
    // Nothing is sorted here: scans and images appear in the order the store returns them.
    QCoro::Task<QList<History>> reading = store.getAllHistory();
    const QList<History> scans = co_await reading;
    QJsonArray scanArray;
    for (const History& scan : scans) {
        QCoro::Task<QList<Image>> readingImages = store.getImagesForHistory(*scan.id);
        const QList<Image> images = co_await readingImages;
        QCoro::Task<QMap<qint64, QList<Detection>>> readingDetections =
            store.getDetectionsForHistory(*scan.id);
        const QMap<qint64, QList<Detection>> detections = co_await readingDetections;
        QCoro::Task<CheckedClasses> readingClasses = store.getCheckedClasses(*scan.id);
        const CheckedClasses classes = co_await readingClasses;
        QJsonArray imageArray;
        for (const Image& image : images) {
            // An image without an entry in the map gets an empty detections array, because value()
            // returns a default list for a missing key.
            imageArray.append(
                QJsonObject{{QStringLiteral("id"), *image.id},
                            {QStringLiteral("historyId"), image.historyId},
                            {QStringLiteral("isSynced"), image.isSynced},
                            {QStringLiteral("url"), image.url ? QJsonValue(*image.url) : QJsonValue()},
                            {QStringLiteral("imageDate"), image.imageDate},
                            {QStringLiteral("detections"), detectionsJson(detections.value(*image.id))},
                            {QStringLiteral("digest"), digest(image.scanImage)}});
        }
        // Milliseconds since the epoch do not depend on the time zone, so dumps from differently
        // configured processes still match.
        scanArray.append(
            QJsonObject{{QStringLiteral("id"), *scan.id},
                        {QStringLiteral("scanName"), scan.scanName},
                        {QStringLiteral("timestamp"), scan.timestamp.toMSecsSinceEpoch()},
                        {QStringLiteral("isSynced"), scan.isSynced},
                        {QStringLiteral("checkedClasses"), QJsonArray::fromStringList(classes.names())},
                        {QStringLiteral("images"), imageArray}});
    }
    co_return QJsonObject{{QStringLiteral("scans"), scanArray}};
}

} // namespace
} // namespace device_store
