#pragma once

#include "entities/User.h"
#include "services/CloudServices.h"
#include "services/UserMessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

class MainController;

// A message for the simple snackbar: its text, its colour by tone, and how many seconds it stays.
struct SyncMessage {
    QString text;
    MessageTone tone = MessageTone::Default;
    int seconds = 3;

    bool operator==(const SyncMessage&) const = default;
};

// The cloud work a screen starts but need not outlive: the synchronisation a person asks for and the
// download after a sign-in. It lives for the whole process, so a home screen that goes away meanwhile
// loses nothing; whichever screens are there show its messages (messageRequested).
class SyncController : public QObject {
    Q_OBJECT
public:
    explicit SyncController(QObject* parent = nullptr);

    // The process's one, created on first use and owned by the application object.
    static SyncController& instance();

    // "Syncing data...", a sign-in with the stored account unless the cloud clients are signed in,
    // then a synchronisation started without waiting for it. Completes once it has been started (or
    // has not, for want of a stored user). A request while another one is signing in or synchronising
    // joins it: the summary is shown once, when that run ends.
    QCoro::Task<> handleSyncData(QPointer<MainController> controller);
    // The download of the user's cloud history after a sign-in, with its messages before and after.
    // Completes when the download has ended.
    QCoro::Task<> downloadSyncedHistory(QString token);

    // A request is signing in or its synchronisation runs.
    bool isSyncing() const { return m_isSyncing; }

    // How long the opening message ("Syncing data...", "Downloading synced history") stays before the
    // progress takes its place, and the least time between two progress messages; 0 shows at once.
    void setProgressTiming(int delayMs, int intervalMs);
    // The message with the counts of the work under way.
    static SyncMessage progressMessage(int scansDone, int scansTotal, int imagesDone, int imagesTotal);

    // What a finished synchronisation shows: its summary for 7 seconds, green when failures are fewer
    // than successes, otherwise red; "No data to sync" when both totals are 0.
    static SyncMessage summaryMessage(const SyncSummary& summary);
    // What a synchronisation that failed as a whole shows: red, with a short reason and no secret.
    static SyncMessage failureMessage(const std::exception_ptr& failure);
    // What the download after a sign-in shows when it has ended: green unless it reported failures.
    static SyncMessage downloadMessage(const SyncResult& result);
    // The reason for a person: what failed, without addresses, tokens or answer bodies.
    static QString reasonOf(const std::exception_ptr& failure);

Q_SIGNALS:
    void messageRequested(const SyncMessage& message);
    // The counts of the work under way, meant for the bar on show: the text changes, the bar stays.
    void progressRequested(const SyncMessage& message);
    // The stored user read before a sign-in; the home screen shows its name.
    void userRead(const User& user);
    // A synchronisation started by handleSyncData has ended, with its message.
    void syncFinished(const SyncMessage& message);
    // A synchronisation or a download has ended: the store may hold new or changed scans.
    void cloudDataChanged();

private:
    QCoro::Task<> runSync();
    void show(const SyncMessage& message);
    // A message that opens a run: the progress waits until it has been read.
    void showOpening(const SyncMessage& message);
    void runStarted();
    void runEnded();
    void progressed(int scansDone, int scansTotal, int imagesDone, int imagesTotal);
    void showPendingProgress();

    bool m_isSyncing = false;
    // Synchronisations and downloads under way whose progress is shown.
    int m_runs = 0;
    QTimer m_progressDelay;
    QTimer m_progressInterval;
    std::optional<SyncMessage> m_pendingProgress;
};

Q_DECLARE_METATYPE(SyncMessage)
