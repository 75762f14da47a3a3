#pragma once

#include "entities/Required.h"

#include <QByteArray>
#include <QString>

// What a scan run hands to the store for one image; never stored itself. Every field must be
// assigned before it is read.
struct ScanImageItem {
    Required<qint64> historyId{"ScanImageItem.historyId"};
    Required<QByteArray> imageBytes{"ScanImageItem.imageBytes"};
    Required<double> longCoordinates{"ScanImageItem.longCoordinates"};
    Required<double> latCoordinates{"ScanImageItem.latCoordinates"};
    Required<qint64> conditionsCount{"ScanImageItem.conditionsCount"};
    Required<bool> isAbiotic{"ScanImageItem.isAbiotic"};
    Required<bool> isDiseased{"ScanImageItem.isDiseased"};
    Required<bool> isPest{"ScanImageItem.isPest"};
    Required<QString> imageDate{"ScanImageItem.imageDate"};
};
