#pragma once

#include "entities/AppState.h"
#include "entities/History.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

// The paths chosen for the next scan, as one shared list object: whoever keeps it sees
// what the controller later does to it.
using FileReferenceList = std::shared_ptr<QStringList>;

// The application's shared controller. Screens bound to it connect
// applicationStateUpdated() to their refresh; each operation changes what its name says
// and then calls updateApplicationState(), unless its comment says otherwise.
class MainController : public QObject {
    Q_OBJECT
public:
    explicit MainController(QObject* parent = nullptr);
    ~MainController() override;

    // Set after the first drop on the diagnosis form's image area; never cleared.
    bool isFileDropped() const { return m_isFileDropped; }
    const FileReferenceList& selectedFilesList() const { return m_selectedFilesList; }
    // The cloud clients signed in during this run; never cleared.
    bool isFirestoreAuthenticated() const { return m_isFirestoreAuthenticated; }
    AppState& appState() { return m_appState; }
    const AppState& appState() const { return m_appState; }

    // Tells every bound screen to rebuild; changes nothing.
    void updateApplicationState();

    void updateHistoryStackIndex(int index);
    void updateSideMenuStackIndex(int index);
    // Only the first call decides: the History page when scans are stored, else Diagnose.
    // Later calls do nothing and notify nobody.
    void setDefaultHome(const QList<History>& historyList);
    // Notify only when the total changes. An absent list counts as no total for the
    // number of scans and as 0 for the crop stress.
    void updateTotalDiagnosis(const std::optional<QList<History>>& historyList);
    void updateTotalCropStress(const std::optional<QList<History>>& historyList);
    void updateSelectedHistory(const History& history);
    // Empties the list object held so far, in place, then holds the given object itself.
    // Given the object it already holds, it keeps it unchanged; given none, an empty one.
    void updateSelectedFilesList(FileReferenceList files);
    void updateFirestoreAuthentication();
    void updateFileDropped();

Q_SIGNALS:
    void applicationStateUpdated();

private:
    bool m_isFileDropped = false;
    FileReferenceList m_selectedFilesList = std::make_shared<QStringList>();
    bool m_isFirestoreAuthenticated = false;
    AppState m_appState;
};
