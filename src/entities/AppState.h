#pragma once

#include "Utils/MapController.h"
#include "Utils/ObservableInt.h"
#include "Utils/ObservablePositionList.h"
#include "Utils/RepeatingAnimation.h"
#include "entities/History.h"

#include <QString>
#include <memory>
#include <optional>

// The shared state that MainController owns. It tells nobody of its own changes: whoever
// changes a field calls MainController::updateApplicationState() afterwards. Only
// mapCoordinates and selectedCoordinateIndex notify their own watchers.
//
// Fields with a rule (set once, or only ever false to true) sit behind accessors; the
// others are plain fields.
class AppState {
public:
    AppState();
    ~AppState();
    Q_DISABLE_COPY_MOVE(AppState)

    // Created when the AI service's health poll starts. Reading it before then is a fault
    // of the caller and throws AppError.
    RepeatingAnimation& aiServiceAnimationController() const;
    bool hasAiServiceAnimationController() const { return m_aiServiceAnimationController != nullptr; }
    // Takes the animation over. A previous one is stopped and deleted once control returns
    // to the event loop, so a screen still connected to it is not left with a dangling sender.
    void setAiServiceAnimationController(std::unique_ptr<RepeatingAnimation> animation);

    MapController mapController;
    // The scan the detail and edit views show; a placeholder that is never stored until a
    // scan is chosen or a scan run ends.
    History selectedHistory;
    ObservablePositionList mapCoordinates;
    ObservableInt selectedCoordinateIndex{0};

    bool isAIServiceOnline() const { return m_isAIServiceOnline; }
    void markAIServiceOnline() { m_isAIServiceOnline = true; }
    // Only when the service process the application started has exited.
    void markAIServiceOffline() { m_isAIServiceOnline = false; }

    bool isAIServiceStartFailed = false;

    bool isDefaultHomeSet() const { return m_isDefaultHomeSet; }
    void markDefaultHomeSet() { m_isDefaultHomeSet = true; }

    // 0 the scan list, 1 the detail tabs, 2 the edit view.
    int historyStackIndex = 0;
    // 0 Diagnose, 1 History, 2 About.
    int sideMenuStackIndex = 0;
    qint64 totalCropStress = 0;
    std::optional<qint64> totalDiagnosis = 0;
    QString newScanName;
    // The details view hides images whose kept detections all fall below this confidence (0: none).
    double detectionConfidenceThreshold = 0.0;

private:
    std::unique_ptr<RepeatingAnimation> m_aiServiceAnimationController;
    bool m_isAIServiceOnline = false;
    bool m_isDefaultHomeSet = false;
};
