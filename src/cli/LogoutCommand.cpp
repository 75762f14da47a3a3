/*
 * Refuses early when it would have to ask but cannot, then runs the logout in the event loop.
 * logout() counts the unsynced scans, warns, asks unless --yes was given, and only then has the
 * local account forgotten.
 */
#include "cli/LogoutCommand.h"

#include "cli/CommandLine.h"
#include "platform/core/ConsoleInput.h"
#include "services/AccountFlows.h"

#include <exception>

namespace {

const char* const kUsage = "usage: verdalis logout [--yes]\n";

QCoro::Task<int> logout(bool confirmed) {
    QCoro::Task<qsizetype> counting = account_flows::countUnsyncedScans();
    // The count is taken before anything is deleted, because the warning and the closing message
    // both need it. An error here is outside the try block and is left to runInEventLoop() to
    // report.
    const qsizetype unsynced = co_await counting;
    cli::printErr(QStringLiteral("Logging out will clear all your history."));
    if (unsynced > 0) {
        cli::printErr(account_flows::unsyncedScansLine(unsynced));
    }
    // Nothing else runs meanwhile, so the answer may be waited for here.
    if (!confirmed && !cli::askYes(QStringLiteral("Are you sure you want to logout? [y/N] "))) {
        // A refusal ends with 1, so a caller can tell it from a completed logout.
        cli::printErr(QStringLiteral("Nothing was deleted"));
        co_return 1;
    }
    try {
        QCoro::Task<void> forgetting = account_flows::forgetLocalAccount();
        co_await forgetting;
    } catch (const std::exception& error) {
        // Returning here keeps the "Logged out" line from being printed after a failure.
        cli::printErr(QStringLiteral("Error logging out: %1").arg(cli::reasonOf(error)));
        co_return 1;
    }
    // Only a count of 1 takes the singular; 0 reads "0 unsynced scans were deleted".
    cli::printErr(unsynced == 1 ? QStringLiteral("Logged out; 1 unsynced scan was deleted")
                                : QStringLiteral("Logged out; %1 unsynced scans were deleted").arg(unsynced));
    co_return 0;
}

} // namespace

int logoutCommand(const QStringList& arguments) {
    QString error;
    const std::optional<cli::ParsedArguments> options =
        cli::parseArguments(arguments, 2, cli::OptionSpec{{}, {QStringLiteral("--yes")}, false}, error);
    if (!options) {
        return cli::usageError(error, kUsage);
    }
    if (!options->plain.isEmpty()) {
        return cli::usageError(QStringLiteral("logout takes no arguments but --yes"), kUsage);
    }
    const bool confirmed = options->has(QStringLiteral("--yes"));
    // Tested before the event loop starts, so nothing has been counted or deleted when this
    // returns. With --yes the kind of input does not matter.
    if (!confirmed && !ConsoleInput::isInteractive()) {
        cli::printErr(
            QStringLiteral("verdalis: logout deletes every local scan and image, and standard input "
                           "is not a terminal to ask; pass --yes to log out without asking"));
        return cli::kUsageError;
    }
    return cli::runInEventLoop([confirmed] { return logout(confirmed); });
}
