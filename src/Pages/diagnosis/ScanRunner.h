#pragma once

#include "services/SkippedImage.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

// What the diagnosis form needs of a scan run: start it, read its counters, and hear of its changes
// and its messages. The run itself lives in the core; an adapter puts it behind this.
class ScanRunner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The Scan button's action: a message when the scan name is empty, else a run is started.
    virtual void checkReadyAndDoScan() = 0;

    // True from the start of a run until it has ended or failed.
    virtual bool isDiagnosing() const = 0;
    // Images of the current run still to be handled, and the number it started with.
    virtual int totalImagesToScan() const = 0;
    virtual int totalImagesOfRun() const = 0;
    // Time the rest of the run is expected to take; nothing until enough images are done to tell.
    virtual std::optional<std::chrono::milliseconds> remainingTimeEstimate() const = 0;
    // While the scan is being stored: kept images written, of how many.
    virtual std::optional<std::pair<int, int>> storingProgress() const { return std::nullopt; }

Q_SIGNALS:
    // A counter or the running flag changed.
    void stateChanged();
    // A message for the user, with the colour of its meaning; the run's summary names the images it
    // did not keep.
    void messageRequested(const QString& message, const QColor& color, const QList<SkippedImage>& skipped);
    // A run ended successfully: the form clears its name field.
    void scanSucceeded();
};
