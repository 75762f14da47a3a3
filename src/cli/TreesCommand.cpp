/*
 * Reads one scan's trees from the local store and prints them one JSON line each. treesCommand
 * settles the arguments first, so a usage error never opens the store, and then runs the coroutine
 * printTrees in an event loop. The store is read in a single session that fills a Found, and
 * printing starts only after that read has ended. Counts and errors go through printErr, which
 * leaves the JSON lines alone on the other stream.
 */
#include "cli/TreesCommand.h"

#include "cli/CommandLine.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreSession.h"
#include "services/TreeStore.h"
#include "trees/tree_json.h"

#include <exception>

namespace {

const char* const kUsage = "usage: verdalis trees SCAN_ID\n";

// Keeps an unknown scan apart from a stored scan without trees: the first ends with exit code 1,
// the second with 0.
struct Found {
    bool scanExists = false;
    std::optional<ScanTrees> trees;
};

QCoro::Task<int> printTrees(qint64 scanId) {
    try {
        LocalDbServices store;
        const std::shared_ptr<ObjectStore> db = co_await store.openDB();
        QCoro::Task<Found> reading = db->read([scanId](StoreSession& session) {
            SqliteStatement scan(session.connection().handle(),
                                 QStringLiteral("SELECT count(*) FROM \"History\" WHERE id = ?1"));
            scan.bindInt64(1, scanId);
            Found found;
            // count(*) gives a row even when nothing matches, so the number in it decides.
            found.scanExists = scan.step() && scan.columnInt64(0) > 0;
            if (found.scanExists) {
                found.trees = TreeStore::treesOf(session, scanId);
            }
            return found;
        });
        const Found found = co_await reading;
        if (!found.scanExists) {
            cli::printErr(QStringLiteral("verdalis: no scan %1").arg(scanId));
            co_return 1;
        }
        if (!found.trees) {
            cli::printErr(
                QStringLiteral("Scan %1 has no trees: it was stored without ground positions").arg(scanId));
            co_return 0;
        }
        for (const Tree& tree : found.trees->trees) {
            cli::printOut(tree_json::treeLine(tree));
        }
        cli::printErr(QStringLiteral("%1 trees from %2 detections; %3 not placed")
                          .arg(found.trees->trees.size())
                          .arg(found.trees->detectionCount)
                          .arg(found.trees->unplacedCount));
        co_return 0;
    } catch (const std::exception& error) {
        cli::printErr(cli::reasonOf(error));
        co_return 1;
    }
}

} // namespace

int treesCommand(const QStringList& arguments) {
    QString error;
    const std::optional<cli::ParsedArguments> options =
        cli::parseArguments(arguments, 2, cli::OptionSpec{}, error);
    if (!options) {
        return cli::usageError(error, kUsage);
    }
    if (options->plain.size() != 1) {
        return cli::usageError(QStringLiteral("trees takes one SCAN_ID"), kUsage);
    }
    bool ok = false;
    const qint64 scanId = options->plain.first().toLongLong(&ok);
    // Text that is no number or overflows 64 bits clears ok; "12" passes, "0" and "12a" are usage
    // errors.
    if (!ok || scanId <= 0) {
        return cli::usageError(QStringLiteral("not a scan id: %1").arg(options->plain.first()), kUsage);
    }
    return cli::runInEventLoop([scanId] { return printTrees(scanId); });
}
