/*
 * Adapts the controller's scan run to the interface the diagnosis form uses. Signals of the run
 * are passed on as the form's signals, with message tones turned into colours and counters
 * narrowed to int. Calls go the other way through a guarded pointer, so each one has a neutral
 * answer once the run is gone.
 */
#include "Pages/diagnosis/createScanRunner.h"

#include "Controllers/MainController.h"
#include "Pages/diagnosis/ScanRunner.h"
#include "controls/snackbars.h"
#include "services/ScanRun.h"

#include <QPointer>

namespace {

// The controller's scan run behind the form's narrow interface. The run belongs to the controller and
// goes on when the form goes; this adapter only observes it.
class CoreScanRunner : public ScanRunner {
public:
    explicit CoreScanRunner(MainController& controller) : m_run(&ScanRun::of(controller)) {
        // Changes of state and of progress both become stateChanged, because the form rereads all
        // counters anyway.
        connect(m_run, &ScanRun::changed, this, &ScanRunner::stateChanged);
        connect(m_run, &ScanRun::progressChanged, this, &ScanRunner::stateChanged);
        connect(m_run, &ScanRun::nameFieldCleared, this, &ScanRunner::scanSucceeded);
        connect(m_run, &ScanRun::messageRequested, this,
                [this](const QString& text, MessageTone tone, const QList<SkippedImage>& skipped) {
                    Q_EMIT messageRequested(text, snackBarColor(tone), skipped);
                });
    }

    void checkReadyAndDoScan() override {
        if (m_run) {
            m_run->checkReadyAndDoScan();
        }
    }
    // A run that has been deleted counts as not diagnosing, which lets the form leave its progress
    // display on its next refresh.
    bool isDiagnosing() const override { return m_run && m_run->isDiagnosing(); }
    int totalImagesToScan() const override {
        return m_run ? static_cast<int>(m_run->totalImagesToScan()) : 0;
    }
    int totalImagesOfRun() const override { return m_run ? static_cast<int>(m_run->imagesInRun()) : 0; }
    std::optional<std::chrono::milliseconds> remainingTimeEstimate() const override {
        return m_run ? m_run->estimatedTimeRemaining() : std::nullopt;
    }
    std::optional<std::pair<int, int>> storingProgress() const override {
        // Either a missing run or a run that is not storing gives nothing, so the form falls back
        // to image counts.
        if (!m_run || !m_run->storingProgress()) {
            return std::nullopt;
        }
        const auto [stored, total] = *m_run->storingProgress();
        return std::pair{static_cast<int>(stored), static_cast<int>(total)};
    }

private:
    QPointer<ScanRun> m_run;
};

} // namespace

std::unique_ptr<ScanRunner> createScanRunner(MainController& controller) {
    return std::make_unique<CoreScanRunner>(controller);
}
