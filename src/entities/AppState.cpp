/*
 * Creates the shared state and guards access to the AI service animation it owns.
 */
#include "entities/AppState.h"

#include "Utils/AppError.h"

AppState::AppState() : selectedHistory(QStringLiteral("default"), 0, 0, 0, 0) {}

AppState::~AppState() = default;

RepeatingAnimation& AppState::aiServiceAnimationController() const {
    if (!m_aiServiceAnimationController) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("The AI service animation is read before the health poll created it"));
    }
    return *m_aiServiceAnimationController;
}

void AppState::setAiServiceAnimationController(std::unique_ptr<RepeatingAnimation> animation) {
    if (m_aiServiceAnimationController) {
        // Released first, so that the assignment below does not delete the old animation at once;
        // deleteLater() does it from the event loop.
        RepeatingAnimation* previous = m_aiServiceAnimationController.release();
        previous->stop();
        previous->deleteLater();
    }
    m_aiServiceAnimationController = std::move(animation);
}
