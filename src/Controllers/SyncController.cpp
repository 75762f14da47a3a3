/*
 * Runs cloud synchronisations and history downloads as coroutines and turns their course into
 * messages for whichever screen listens. A request shows its opening message, signs in with the
 * stored user if needed, and hands over to a run that ends with a summary or a reason for failure.
 * Counts reported meanwhile by the shared progress object pass through two timers, one holding
 * them back behind the opening message and one spacing them out. Two pieces of state tie this
 * together: a flag that lets a second synchronisation request join the first, and a count of runs
 * that decides whether progress is shown at all.
 */
#include "Controllers/SyncController.h"

#include "Controllers/MainController.h"
#include "Utils/AppError.h"
#include "services/FirebaseServices.h"
#include "services/HttpError.h"
#include "services/LocalDbServices.h"
#include "services/http_redaction.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSync, "verdalis.sync")

namespace {

// Text for the log, where reasonOf makes the text for the person. The handlers are tried in order,
// so an AppError gives its own message before the general handler can take it; other standard
// exceptions pass through redaction first.
QString consoleText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return http_redaction::redactedText(QString::fromUtf8(error.what()));
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// The opening message's own display time; the progress follows it.
constexpr int openingDelayMs = 3000;
// A few changes a second at most, so the text stays readable.
constexpr int progressIntervalMs = 250;
// Longer than any pause between two reports; each report starts it again, the summary ends it.
constexpr int progressSeconds = 60;
} // namespace

SyncController::SyncController(QObject* parent) : QObject(parent) {
    qRegisterMetaType<SyncMessage>();
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(openingDelayMs);
    m_progressInterval.setSingleShot(true);
    m_progressInterval.setInterval(progressIntervalMs);
    connect(&m_progressDelay, &QTimer::timeout, this, &SyncController::showPendingProgress);
    connect(&m_progressInterval, &QTimer::timeout, this, &SyncController::showPendingProgress);
    // The progress object is shared, so reports can arrive when no run of this controller is under
    // way; progressed drops those.
    connect(CloudServices::progress(), &SyncProgress::progressed, this, &SyncController::progressed);
}

void SyncController::setProgressTiming(int delayMs, int intervalMs) {
    m_progressDelay.setInterval(delayMs);
    m_progressInterval.setInterval(intervalMs);
}

SyncMessage SyncController::progressMessage(int scansDone, int scansTotal, int imagesDone, int imagesTotal) {
    return {SyncProgress::text(scansDone, scansTotal, imagesDone, imagesTotal), MessageTone::Default,
            progressSeconds};
}

SyncController& SyncController::instance() {
    // The application object deletes the controller as its child. The QPointer then turns null, so
    // a later call creates a new one instead of returning a dangling reference.
    static QPointer<SyncController> controller;
    if (controller.isNull()) {
        controller = new SyncController(QCoreApplication::instance());
    }
    return *controller;
}

QCoro::Task<> SyncController::handleSyncData(QPointer<MainController> controller) {
    // The controller can be destroyed while a co_await is suspended. After each one, self has to
    // be tested before a member is touched.
    QPointer<SyncController> self(this);
    showOpening({QStringLiteral("Syncing data..."), MessageTone::Default, 3});
    if (m_isSyncing) {
        // Joins the request under way (signing in or synchronising); its end shows the one summary.
        qCInfo(lcSync) << "a synchronisation is under way; this request joins it";
        co_return;
    }
    // Set before the first co_await, so a request arriving during the sign-in already joins. From
    // here on, each way out that leaves the controller alive has to clear it: the missing-user
    // branch below, or the end of runSync.
    m_isSyncing = true;
    if (controller && !controller->isFirestoreAuthenticated()) {
        std::optional<User> user;
        try {
            LocalDbServices store;
            QCoro::Task<QList<User>> reading = store.getUsers();
            const QList<User> users = co_await reading;
            if (!users.isEmpty()) {
                user = users.first();
            } else {
                // Not for the person: without a stored user the sign-in screen is the way on.
                qCWarning(lcSync) << "User not found";
            }
        } catch (...) {
            qCWarning(lcSync).noquote()
                << "Reading the stored user failed:" << consoleText(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        if (!user) {
            m_isSyncing = false;
            co_return;
        }
        Q_EMIT userRead(*user);
        // The outcome is not examined: a failed sign-in shows in the synchronisation's own counts.
        try {
            FirebaseServices services;
            QCoro::Task<FirebaseServices::Result> signingIn = services.signIn(user->email, user->password);
            co_await signingIn;
        } catch (...) {
            qCWarning(lcSync).noquote()
                << "Signing in again failed:" << consoleText(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        // Tested again because the screen's controller may have gone during the sign-in; the
        // synchronisation goes on without it.
        if (controller) {
            controller->updateFirestoreAuthentication();
        }
    }
    // The task is not awaited. A QCoro task starts at once and keeps running when its handle is
    // dropped, so this call returns at the first suspension inside runSync.
    runSync();
}

QCoro::Task<> SyncController::runSync() {
    QPointer<SyncController> self(this);
    runStarted();
    SyncMessage message;
    try {
        QCoro::Task<QList<SyncResult>> syncing = CloudServices::syncData();
        const QList<SyncResult> results = co_await syncing;
        message = summaryMessage(CloudServices::getFormattedSyncInfo(results));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qCWarning(lcSync).noquote() << "The synchronisation failed:" << consoleText(failure);
        message = failureMessage(failure);
    }
    if (!self) {
        co_return;
    }
    // The flag and the run count are settled before the signals go out, so a slot that asks for
    // another synchronisation starts a new one instead of joining one that has ended.
    m_isSyncing = false;
    runEnded();
    show(message);
    Q_EMIT syncFinished(message);
    Q_EMIT cloudDataChanged();
}

QCoro::Task<> SyncController::downloadSyncedHistory(QString token) {
    QPointer<SyncController> self(this);
    showOpening({QStringLiteral("Downloading synced history"), MessageTone::Default, 3});
    // Raises only the run count, not m_isSyncing, so a synchronisation can start while the
    // download runs. The count is then 2.
    runStarted();
    SyncMessage message;
    try {
        QCoro::Task<SyncResult> downloading = CloudServices::downloadCloudData(token);
        const SyncResult result = co_await downloading;
        message = downloadMessage(result);
    } catch (...) {
        qCWarning(lcSync).noquote() << "The download of the synced history failed:"
                                    << consoleText(std::current_exception());
        message = {QStringLiteral("Error downloading synced history"), MessageTone::Failure, 3};
    }
    if (self) {
        runEnded();
        show(message);
        Q_EMIT cloudDataChanged();
    }
}

SyncMessage SyncController::summaryMessage(const SyncSummary& summary) {
    if (summary.successTotal == 0 && summary.failureTotal == 0) {
        return {QStringLiteral("No data to sync"), MessageTone::Default, 3};
    }
    // A tie counts as failure: 3 successes with 3 failures gives the failure tone, 3 with 2 the
    // success tone.
    return {summary.text,
            summary.failureTotal < summary.successTotal ? MessageTone::Success : MessageTone::Failure, 7};
}

SyncMessage SyncController::failureMessage(const std::exception_ptr& failure) {
    return {QStringLiteral("Sync failed: ") + reasonOf(failure), MessageTone::Failure, 7};
}

SyncMessage SyncController::downloadMessage(const SyncResult& result) {
    // The download counts its own failures and completes normally; a count is an error all the same.
    if (result.failed.history > 0 || result.failed.image > 0) {
        return {QStringLiteral("Error downloading synced history"), MessageTone::Failure, 3};
    }
    return {QStringLiteral("Synced history downloaded"), MessageTone::Success, 3};
}

QString SyncController::reasonOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        // The error's own text names the request; the person gets the gist only.
        if (error.failure() == HttpError::Failure::Status) {
            return QStringLiteral("the cloud answered %1 %2").arg(error.status()).arg(error.reasonPhrase());
        }
        return error.failure() == HttpError::Failure::TimedOut
                   ? QStringLiteral("the cloud did not answer in time")
                   : QStringLiteral("the cloud could not be reached");
    } catch (const AppError& error) {
        switch (error.kind()) {
        case AppError::Kind::Database:
        case AppError::Kind::Io:
            return QStringLiteral("the local store could not be read or written");
        case AppError::Kind::Network:
            return QStringLiteral("the cloud could not be reached");
        case AppError::Kind::Protection:
            return QStringLiteral("the stored password could not be read");
        default:
            return http_redaction::redactedText(error.message());
        }
    } catch (...) {
        return QStringLiteral("an unexpected error");
    }
}

void SyncController::show(const SyncMessage& message) {
    Q_EMIT messageRequested(message);
}

void SyncController::showOpening(const SyncMessage& message) {
    show(message);
    // Starting a running timer begins its wait afresh, so a joining request also holds the
    // progress back again. With an interval of 0 there is no wait.
    if (m_progressDelay.interval() > 0) {
        m_progressDelay.start();
    }
}

void SyncController::runStarted() {
    ++m_runs;
}

void SyncController::runEnded() {
    // With a download and a synchronisation under way, the first to end takes the count from 2 to
    // 1 and keeps the pending counts; the second takes it to 0 and clears them.
    if (--m_runs > 0) {
        // Another run goes on (a synchronisation during the download after a sign-in): its counts
        // wait until this one's message has been read.
        if (m_progressDelay.interval() > 0) {
            m_progressDelay.start();
        }
        return;
    }
    // The summary takes the bar; counts that came too late to be shown are dropped.
    m_runs = 0;
    m_pendingProgress.reset();
    m_progressInterval.stop();
}

void SyncController::progressed(int scansDone, int scansTotal, int imagesDone, int imagesTotal) {
    if (m_runs == 0) {
        return;
    }
    // Only the newest counts are kept. With the 250 ms interval and no opening delay, reports at
    // 0, 100 and 200 ms show the first at once and the third at 250 ms; the second is overwritten.
    m_pendingProgress = progressMessage(scansDone, scansTotal, imagesDone, imagesTotal);
    if (!m_progressDelay.isActive() && !m_progressInterval.isActive()) {
        showPendingProgress();
    }
}

void SyncController::showPendingProgress() {
    // Both timers end here, and the interval timer can fire while a newer opening message is still
    // on show, hence the test of the delay. The counts then stay pending until the delay ends.
    if (m_runs == 0 || !m_pendingProgress || m_progressDelay.isActive()) {
        return;
    }
    const SyncMessage message = *m_pendingProgress;
    // Emptied before the signal, so the next timeout shows nothing unless a new report has come
    // in.
    m_pendingProgress.reset();
    Q_EMIT progressRequested(message);
    if (m_progressInterval.interval() > 0) {
        m_progressInterval.start();
    }
}
