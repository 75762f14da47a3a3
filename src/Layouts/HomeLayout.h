#pragma once

#include "entities/History.h"
#include "entities/User.h"
#include "services/LocalDbServices.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AIServiceHost;
class HistoryListModel;
class MainController;
class MenuItem;
class SnackBar;
class SyncDataActionSnackBar;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

// The home route's screen: app bar, side menu with the dashboard, and the selected page beside it.
// Creating it starts the application's background work; destroying it stops the watches it started.
class HomeLayout : public QWidget {
    Q_OBJECT
public:
    explicit HomeLayout(QWidget* parent = nullptr);
    ~HomeLayout() override;

    void setMenuPages();
    QCoro::Task<QList<History>> readScanHistory();
    void initializeStateValues(const QList<History>& list);
    void resetHistoryStackOrder();
    // The first stored user, who then is the screen's user; nothing when none is stored.
    QCoro::Task<std::optional<User>> getUser();

    // Loads the scans again and rebuilds the whole screen (the screen's own state changed).
    void rebuild();
    // The screen's own state: the stored user whose name the app bar shows, and the online flag.
    void setUser(const std::optional<User>& user);
    void setOnline(bool online);
    bool isOnline() const { return m_isOnline; }

    // What the screen shows, for the checks of the screen.
    enum class Showing { Loading, Failure, Frame };
    Showing showing() const;
    QWidget* currentPage() const { return m_page; }
    // What the sync prompt keeps clear of, in the window's coordinates: the Diagnose page's Scan
    // button and the status lines under it.
    QList<QRect> statusAreas() const;
    AIServiceHost* aiService() const { return m_aiService; }
    QList<MenuItem*> menuItems() const { return m_menuItems; }
    // The sync prompt this screen showed, while it is up.
    SyncDataActionSnackBar* syncPrompt() const;
    // The stored scans, read once for the screen and kept current by the store's notices: the
    // dashboard counts them and the History page lists them.
    HistoryListModel* scanHistory() const { return m_scanHistory; }
    QString totalDiagnosisText() const;
    QString totalCropStressText() const;
    QString userNameText() const;

Q_SIGNALS:
    // A load of the scans finished (ok false: it failed).
    void scansLoaded(bool ok);
    // The start-up check has ended, whichever way.
    void startUpCheckDone();
    // A change of connectivity has been handled; prompted says whether it showed the sync prompt.
    void connectivityChangeHandled(bool online, bool prompted);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> loadScans();
    QCoro::Task<std::optional<QList<History>>> readIntoScanHistory();
    void countScans();
    void fitFigure(QLabel* figure);
    void showFrame();
    void refreshFrame();
    void buildFrame();

    // Steps of the start-up and shut-down order whose work lives in the AI service, connectivity and
    // start-up check modules; each is a named step here so the order stays in one place.
    void startAIService();
    void listenToConnectivityChanges();
    void initialise();
    QCoro::Task<> runStartUpCheck();
    void startPollingAIService();
    QCoro::Task<> handleConnectivityChange(bool online);
    void stopListeningToConnectivityChanges();
    void cleanUpAIServicePolling();
    void showLogoutDialog();
    void handleSyncData();
    void connectCloudWork();

    LocalDbServices m_localDb;
    QPointer<MainController> m_controller;
    AIServiceHost* m_aiService;
    QList<std::function<QWidget*()>> m_menuPages;
    std::optional<User> m_user;
    bool m_isOnline = false;
    bool m_firstFrameDone = false;
    int m_loadGeneration = 0;
    int m_appliedGeneration = 0;
    int m_pageIndex = -1;
    std::optional<QList<History>> m_scans;
    HistoryListModel* m_scanHistory;
    bool m_reading = false;

    QStackedLayout* m_states;
    QWidget* m_loading;
    QLabel* m_failure;
    QWidget* m_frame;
    QLabel* m_userName = nullptr;
    QLabel* m_totalDiagnosis = nullptr;
    QLabel* m_totalCropStress = nullptr;
    QList<MenuItem*> m_menuItems;
    QVBoxLayout* m_pageHost = nullptr;
    QPointer<QWidget> m_page;
    QPointer<SyncDataActionSnackBar> m_syncPrompt;
    // The bar that shows the synchronisation's progress; its text changes in place.
    QPointer<SnackBar> m_progressBar;
};
