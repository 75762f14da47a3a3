#pragma once

#include "Pages/diagnosis/ScanRunner.h"
#include "platform/app/FileDialog.h"

#include <QPointer>

// Answers the file dialog as a user would: with the files set here, or a cancel when there are none.
class ScriptedFileDialog : public FileDialog {
public:
    std::optional<QStringList> answer;
    int calls = 0;
    QPointer<QWidget> parent;
    QStringList filters;

    QCoro::Task<std::optional<QStringList>> openFiles(QWidget* dialogParent,
                                                      const QStringList& nameFilters) override {
        ++calls;
        parent = dialogParent;
        filters = nameFilters;
        co_return answer;
    }
};

// A run whose counters the test sets, so that what the form shows at each stage can be read.
class ScriptedScanRunner : public ScanRunner {
public:
    int scanRequests = 0;
    bool diagnosing = false;
    int toGo = 0;
    int ofRun = 0;
    std::optional<std::chrono::milliseconds> remaining;

    void checkReadyAndDoScan() override { ++scanRequests; }
    bool isDiagnosing() const override { return diagnosing; }
    int totalImagesToScan() const override { return toGo; }
    int totalImagesOfRun() const override { return ofRun; }
    std::optional<std::chrono::milliseconds> remainingTimeEstimate() const override { return remaining; }

    void set(bool running, int total, int stillToGo, std::optional<std::chrono::milliseconds> left = {}) {
        diagnosing = running;
        ofRun = total;
        toGo = stillToGo;
        remaining = left;
        Q_EMIT stateChanged();
    }
    void say(const QString& message, const QColor& color, const QList<SkippedImage>& skipped = {}) {
        Q_EMIT messageRequested(message, color, skipped);
    }
    void succeed() { Q_EMIT scanSucceeded(); }
};
