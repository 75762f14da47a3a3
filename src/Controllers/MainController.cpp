/*
 * Holds the state the screens share and announces changes with one signal that carries no data, so
 * listeners read the new values back through the getters. The state is written before the signal
 * goes out, so a directly connected slot already sees it.
 */
#include "Controllers/MainController.h"

#include "Utils/helpers.h"

MainController::MainController(QObject* parent) : QObject(parent) {}

MainController::~MainController() = default;

void MainController::updateApplicationState() {
    Q_EMIT applicationStateUpdated();
}

void MainController::updateHistoryStackIndex(int index) {
    m_appState.historyStackIndex = index;
    updateApplicationState();
}

void MainController::updateSideMenuStackIndex(int index) {
    m_appState.sideMenuStackIndex = index;
    updateApplicationState();
}

void MainController::setDefaultHome(const QList<History>& historyList) {
    if (m_appState.isDefaultHomeSet()) {
        return;
    }
    // Marked before the notification, so a slot that calls back in here during the signal returns
    // at once.
    m_appState.markDefaultHomeSet();
    updateSideMenuStackIndex(historyList.isEmpty() ? 0 : 1);
}

void MainController::updateTotalDiagnosis(const std::optional<QList<History>>& historyList) {
    const std::optional<qint64> total =
        historyList ? std::optional<qint64>(historyList->size()) : std::optional<qint64>();
    // An absent list and an empty one differ here: going from no total to 0 does notify.
    if (total == m_appState.totalDiagnosis) {
        return;
    }
    m_appState.totalDiagnosis = total;
    updateApplicationState();
}

void MainController::updateTotalCropStress(const std::optional<QList<History>>& historyList) {
    const qint64 total = getTotalCropStressFromHistory(historyList);
    if (total == m_appState.totalCropStress) {
        return;
    }
    m_appState.totalCropStress = total;
    updateApplicationState();
}

void MainController::updateSelectedHistory(const History& history) {
    m_appState.selectedHistory = history;
    updateApplicationState();
}

void MainController::updateSelectedFilesList(FileReferenceList files) {
    // A null pointer becomes an empty list, so the member is never null and clear() below always
    // has an object.
    if (!files) {
        files = std::make_shared<QStringList>();
    }
    // Emptying the list first would lose the selection when it is handed back to us.
    if (files != m_selectedFilesList) {
        m_selectedFilesList->clear();
        m_selectedFilesList = std::move(files);
    }
    updateApplicationState();
}

void MainController::updateFirestoreAuthentication() {
    m_isFirestoreAuthenticated = true;
    updateApplicationState();
}

void MainController::updateFileDropped() {
    m_isFileDropped = true;
    updateApplicationState();
}
