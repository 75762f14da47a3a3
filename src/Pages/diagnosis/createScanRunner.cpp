#include "Pages/diagnosis/createScanRunner.h"

#include "Controllers/MainController.h"
#include "Pages/diagnosis/ScanRunner.h"
#include "controls/snackbars.h"

namespace {

// TEMPORARY until the scan run of the core lands: it answers an empty name as the run does and
// starts nothing otherwise.
class InterimScanRunner : public ScanRunner {
public:
    explicit InterimScanRunner(MainController& controller) : m_controller(controller) {}

    void checkReadyAndDoScan() override {
        if (m_controller.appState().newScanName.isEmpty()) {
            Q_EMIT messageRequested(QStringLiteral("Scan name and/or image(s) cannot be empty"),
                                    SnackBarColors::blue);
        }
    }
    bool isDiagnosing() const override { return false; }
    int totalImagesToScan() const override { return 0; }
    int totalImagesOfRun() const override { return 0; }
    std::optional<std::chrono::milliseconds> remainingTimeEstimate() const override { return std::nullopt; }

private:
    MainController& m_controller;
};

} // namespace

std::unique_ptr<ScanRunner> createScanRunner(MainController& controller) {
    return std::make_unique<InterimScanRunner>(controller);
}
