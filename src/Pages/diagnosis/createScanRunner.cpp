#include "Pages/diagnosis/createScanRunner.h"

#include "Controllers/MainController.h"
#include "Pages/diagnosis/ScanRunner.h"
#include "controls/snackbars.h"
#include "services/ScanRun.h"

namespace {

// The core's scan run behind the form's narrow interface.
class CoreScanRunner : public ScanRunner {
public:
    explicit CoreScanRunner(MainController& controller) : m_run(controller) {
        connect(&m_run, &ScanRun::changed, this, &ScanRunner::stateChanged);
        connect(&m_run, &ScanRun::progressChanged, this, &ScanRunner::stateChanged);
        connect(&m_run, &ScanRun::nameFieldCleared, this, &ScanRunner::scanSucceeded);
        connect(&m_run, &ScanRun::messageRequested, this, [this](const QString& text, MessageTone tone) {
            Q_EMIT messageRequested(text, snackBarColor(tone));
        });
    }

    void checkReadyAndDoScan() override { m_run.checkReadyAndDoScan(); }
    bool isDiagnosing() const override { return m_run.isDiagnosing(); }
    int totalImagesToScan() const override { return static_cast<int>(m_run.totalImagesToScan()); }
    int totalImagesOfRun() const override { return static_cast<int>(m_run.imagesInRun()); }
    std::optional<std::chrono::milliseconds> remainingTimeEstimate() const override {
        return m_run.estimatedTimeRemaining();
    }

private:
    ScanRun m_run;
};

} // namespace

std::unique_ptr<ScanRunner> createScanRunner(MainController& controller) {
    return std::make_unique<CoreScanRunner>(controller);
}
