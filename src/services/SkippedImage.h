#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// An image a scan run did not keep, and why ("no GPS position", "no condition found", ...).
struct SkippedImage {
    QString path;
    QString reason;

    bool operator==(const SkippedImage&) const = default;
};

Q_DECLARE_METATYPE(SkippedImage)
