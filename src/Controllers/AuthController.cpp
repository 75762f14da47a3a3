/*
 * Stores the chosen page index, then emits stateUpdated() to listeners.
 */
#include "Controllers/AuthController.h"

AuthController::AuthController(QObject* parent) : QObject(parent) {}

void AuthController::updatePageIndex(int index) {
    m_pageIndex = index;
    Q_EMIT stateUpdated();
}
