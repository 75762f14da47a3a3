/*
 * Passes a call of updateState() straight on as stateUpdated().
 */
#include "Controllers/SetupController.h"

SetupController::SetupController(QObject* parent) : QObject(parent) {}

void SetupController::updateState() {
    Q_EMIT stateUpdated();
}
