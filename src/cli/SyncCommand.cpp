/*
 * Signs the stored user in to the cloud again, runs a full or download-only synchronisation, and
 * reports it twice: as text on standard error and as one JSON line on standard output. While it
 * runs, SyncProgress signals update counts held in the coroutine, and a timer limits how often
 * they are printed. The progress connection is taken down before any result or failure is told.
 */
#include "cli/SyncCommand.h"

#include "cli/CommandLine.h"
#include "services/CloudServices.h"
#include "services/FirebaseServices.h"
#include "services/LocalDbServices.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace {

const char* const kUsage = "usage: verdalis sync [--download-only]\n";
// Progress lines at most this often, and the last one always.
constexpr qint64 kProgressPeriodMs = 500;

// The latest counts are kept whole, so that a report held back by the time limit can still be
// printed at the end.
struct ProgressCounts {
    int scansDone = 0;
    int scansTotal = 0;
    int imagesDone = 0;
    int imagesTotal = 0;
};

void printProgress(const ProgressCounts& counts) {
    cli::printErr(
        SyncProgress::text(counts.scansDone, counts.scansTotal, counts.imagesDone, counts.imagesTotal));
}

QByteArray syncJson(const std::optional<SyncResult>& upload, const SyncResult& download,
                    const SyncSummary& summary) {
    // QJsonDocument takes no bare value at the top, so the value is wrapped under a one-letter key
    // and cut out again. {"v":12} has 8 bytes: 5 stand before the value and 1 after it, so mid(5,
    // 2) leaves "12".
    const auto compact = [](const QJsonValue& value) {
        const QByteArray wrapped =
            QJsonDocument(QJsonObject{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Compact);
        return wrapped.mid(5, wrapped.size() - 6); // {"v": ... }
    };
    // Written in this order, which a reader of the line expects.
    QByteArray line = "{\"upload\":";
    // A download-only run has no upload result and writes null, which differs from an upload that
    // found nothing to do.
    line += upload ? compact(QJsonObject::fromVariantMap(upload->toMap())) : QByteArray("null");
    line += ",\"download\":" + compact(QJsonObject::fromVariantMap(download.toMap()));
    line += ",\"successTotal\":" + QByteArray::number(summary.successTotal);
    line += ",\"failureTotal\":" + QByteArray::number(summary.failureTotal);
    line += ",\"summary\":" + compact(summary.text) + '}';
    return line;
}

QCoro::Task<int> synchronise(bool downloadOnly) {
    LocalDbServices store;
    QCoro::Task<QList<User>> reading = store.getUsers();
    const QList<User> users = co_await reading;
    // Without a stored user there is no email or password to sign in with, so the run ends before
    // any cloud request.
    if (users.isEmpty()) {
        cli::printErr(
            QStringLiteral("No user is signed in on this store: run \"verdalis login --email EMAIL\" "
                           "first; nothing was synced"));
        co_return 1;
    }
    const User user = users.first();
    // Every run starts signed out of the cloud. A failed sign-in is told, and the synchronisation still
    // runs, as the window's does: its cloud requests then fail and are counted.
    FirebaseServices firebase;
    QCoro::Task<FirebaseServices::Result> signingIn = firebase.signIn(user.email, user.password);
    const FirebaseServices::Result signedIn = co_await signingIn;
    // When the result is not an account it holds the error text, which is why std::get<QString>
    // comes only inside this branch.
    if (!FirebaseServices::isAccount(signedIn)) {
        cli::printErr(QStringLiteral("Signing in again failed: %1").arg(std::get<QString>(signedIn)));
    }

    ProgressCounts last;
    // Starts true so that a run without a single progress signal prints no line of zeros at the
    // end.
    bool lastShown = true;
    QElapsedTimer sinceShown;
    SyncProgress* progress = CloudServices::progress();
    const QMetaObject::Connection showing = QObject::connect(
        progress, &SyncProgress::progressed, progress,
        [&last, &lastShown, &sinceShown](int scansDone, int scansTotal, int imagesDone, int imagesTotal) {
            last = ProgressCounts{scansDone, scansTotal, imagesDone, imagesTotal};
            // The timer is invalid until the first report, which is therefore shown at once. With
            // signals at 0, 200 and 600 ms, the first and third are printed; were the run to end
            // at 200 ms, the second would be printed after it.
            lastShown = !sinceShown.isValid() || sinceShown.elapsed() >= kProgressPeriodMs;
            if (lastShown) {
                printProgress(last);
                sinceShown.start();
            }
        });
    std::optional<SyncResult> upload;
    SyncResult download;
    std::optional<QString> failure;
    try {
        if (downloadOnly) {
            QCoro::Task<SyncResult> downloading = CloudServices::downloadCloudData(user.token);
            download = co_await downloading;
        } else {
            QCoro::Task<QList<SyncResult>> syncing = CloudServices::syncData();
            const QList<SyncResult> results = co_await syncing;
            // Upload comes first in the list and download second. value() gives an empty result if
            // the list is shorter, where plain indexing would be out of range.
            upload = results.value(0);
            download = results.value(1);
        }
    } catch (const std::exception& error) {
        // The failure is only noted here, so that the disconnection and the last progress line
        // below happen on both paths.
        failure = cli::reasonOf(error);
    }
    // The lambda refers to locals of this coroutine, so the connection must not outlive them.
    QObject::disconnect(showing);
    if (!lastShown) {
        printProgress(last);
    }
    if (failure) {
        cli::printErr(QStringLiteral("Sync failed: %1").arg(*failure));
        co_return 1;
    }
    // The summary counts a missing upload as an empty result, while the JSON line still shows it
    // as null.
    const SyncSummary summary =
        CloudServices::getFormattedSyncInfo({upload.value_or(SyncResult()), download});
    cli::printErr(summary.successTotal == 0 && summary.failureTotal == 0 ? QStringLiteral("No data to sync")
                                                                         : summary.text);
    cli::printOut(syncJson(upload, download, summary));
    // One counted failure is enough for exit code 1, even though the summary and the JSON line
    // have been written.
    co_return summary.failureTotal == 0 ? 0 : 1;
}

} // namespace

int syncCommand(const QStringList& arguments) {
    QString error;
    const std::optional<cli::ParsedArguments> options = cli::parseArguments(
        arguments, 2, cli::OptionSpec{{}, {QStringLiteral("--download-only")}, false}, error);
    if (!options) {
        return cli::usageError(error, kUsage);
    }
    if (!options->plain.isEmpty()) {
        return cli::usageError(QStringLiteral("sync takes no arguments but --download-only"), kUsage);
    }
    // The clients have to be in place before the coroutine makes its first cloud request.
    cli::initializeCloudClients();
    const bool downloadOnly = options->has(QStringLiteral("--download-only"));
    return cli::runInEventLoop([downloadOnly] { return synchronise(downloadOnly); });
}
