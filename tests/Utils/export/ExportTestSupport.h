/*
 * Fills the local store with scans of known content and runs command-line programs over exported
 * files. A test describes its pictures as StoredImage values, storeScan saves them under one
 * History and returns it, and the test exports by that id. To read a file back, tool finds a
 * program, runTool runs it into a ToolRun, and ogrFeatures turns ogrinfo's listing into maps that
 * can be compared. The helpers block: saves are awaited one after another, and a program holds the
 * caller until it ends or runs out of time.
 */
#pragma once

// Stored scans to export, and the outside readers that look at what was written.

#include "entities/ScanImageItem.h"
#include "services/LocalDbServices.h"
#include "support/Await.h"
#include "support/Pictures.h"
#include "support/RecordBuilders.h"
#include "support/StoreFiles.h"

#include <QColor>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

namespace export_test {

// One picture to store. The count of conditions is given by the caller and not derived from the
// flags or the detections: a count of 3 may go with two flags.
struct StoredImage {
    double latitude = 0;
    double longitude = 0;
    qint64 conditions = 0;
    bool abiotic = false;
    bool diseased = false;
    bool pest = false;
    QString imageDate = QStringLiteral("2023:07:04 15:05:09");
    QByteArray bytes;            // a small picture when empty
    QList<Detection> detections; // none: stored as before detections were kept
};

inline StoredImage stored(double latitude, double longitude, qint64 conditions, bool abiotic, bool diseased,
                          bool pest, const QString& imageDate = QStringLiteral("2023:07:04 15:05:09")) {
    // The picture's bytes and detections keep their empty defaults; a test that needs them sets
    // them on the result.
    StoredImage image;
    image.latitude = latitude;
    image.longitude = longitude;
    image.conditions = conditions;
    image.abiotic = abiotic;
    image.diseased = diseased;
    image.pest = pest;
    image.imageDate = imageDate;
    return image;
}

// A plain JPEG of one colour.
inline QByteArray jpegOf(const QColor& colour, const QSize& size = {320, 240}) {
    return support::plainJpeg(colour, size, 90);
}

// Returns the scan as the store saved it, with its id set. An empty list gives a scan with zero
// totals and no images.
inline History storeScan(const QString& name, const QList<StoredImage>& images) {
    LocalDbServices store;
    qint64 abiotic = 0, diseased = 0, pest = 0, total = 0;
    for (const StoredImage& image : images) {
        // A bool adds 0 or 1, so these three totals count images, while total sums conditions.
        // Counts of 3, 0 and 2 give a total of 5.
        abiotic += image.abiotic;
        diseased += image.diseased;
        pest += image.pest;
        total += image.conditions;
    }
    // The scan goes in before its images because they carry its id.
    const History scan = support::await(store.saveScan(History(name, total, abiotic, diseased, pest)));
    for (const StoredImage& image : images) {
        const support::ImageFields fields{.conditions = image.conditions,
                                          .abiotic = image.abiotic,
                                          .diseased = image.diseased,
                                          .pest = image.pest,
                                          .latitude = image.latitude,
                                          .longitude = image.longitude,
                                          .date = image.imageDate};
        const ScanImageItem item = support::scanImageItem(
            *scan.id, image.bytes.isEmpty() ? jpegOf(QColor(0x40, 0x80, 0x40)) : image.bytes, fields);
        // Two separate calls, so that an image without detections is stored with no list given at
        // all, not with an empty one.
        if (image.detections.isEmpty()) {
            support::await(store.saveScanImages(item));
        } else {
            support::await(store.saveScanImages(item, image.detections));
        }
    }
    return scan;
}

// An exit code of -1 means the program did not start or ran out of time, -2 that it crashed; other
// values are its own.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    // The message goes into err, so a test that prints err on failure also names a program that is
    // missing.
    if (!process.waitForStarted(10'000)) {
        run.err = "could not start " + program.toUtf8();
        return run;
    }
    // After the kill the process is waited for again, so that the QProcess is not destroyed while
    // its program still runs. Output written until then is dropped.
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        run.err = "timed out";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The path of an outside reader, or "" when it is not installed.
inline QString tool(const QString& name) {
    return QStandardPaths::findExecutable(name);
}

// One feature as ogrinfo lists it: its fields by name, "geometry" for its WKT, "Style" for its style,
// "layer" for the name of its layer.
using OgrFeature = QMap<QString, QString>;

// Every feature of every layer, read by GDAL's ogrinfo.
inline QList<OgrFeature> ogrFeatures(const QString& path, const QStringList& options = {}) {
    // Read-only, with the features of all layers and without the extra chatter. A failed run
    // usually leaves nothing to parse, and the empty list then fails the caller's count.
    const ToolRun run =
        runTool(tool(QStringLiteral("ogrinfo")),
                QStringList{QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q")} + options +
                    QStringList{path});
    QList<OgrFeature> features;
    QString layer;
    for (const QByteArray& rawLine : run.out.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        // The layer is named once, ahead of its features, so the name is remembered and copied
        // into each feature that follows. The prefix is 12 characters long.
        if (line.startsWith(QLatin1String("Layer name: "))) {
            layer = line.mid(12);
            continue;
        }
        if (line.startsWith(QLatin1String("OGRFeature("))) {
            features.append(OgrFeature{{QStringLiteral("layer"), layer}});
            continue;
        }
        // Lines ahead of the first feature have no map to go into.
        if (features.isEmpty() || line.isEmpty()) {
            continue;
        }
        if (line.startsWith(QLatin1String("POINT")) || line.startsWith(QLatin1String("LINESTRING")) ||
            line.startsWith(QLatin1String("POLYGON"))) {
            features.last().insert(QStringLiteral("geometry"), line);
            continue;
        }
        // Split at the first separator, so a value that holds one itself stays whole. "scanId
        // (Integer) = 7" gives the name "scanId" and the value "7".
        const qsizetype equals = line.indexOf(QLatin1String(" = "));
        if (equals < 0) {
            continue;
        }
        QString name = line.left(equals);
        // "scanId (Integer)": the name before the type.
        const qsizetype type = name.indexOf(QLatin1String(" ("));
        if (type > 0) {
            name = name.left(type);
        }
        features.last().insert(name, line.mid(equals + 3));
    }
    return features;
}

} // namespace export_test
