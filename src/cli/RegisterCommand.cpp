/*
 * Gathers a name, an email, a password and the agreement to the terms, runs the account form's
 * checks on them, and sends the registration from the event loop. The checks come in two rounds
 * through allPass(), the first before anything is read from standard input. The cloud clients are
 * set up only once both rounds have passed.
 */
#include "cli/RegisterCommand.h"

#include "Utils/account_forms.h"
#include "cli/CommandLine.h"
#include "platform/core/ConsoleInput.h"
#include "services/AccountFlows.h"

#include <exception>

namespace {

const char* const kUsage = "usage: verdalis register --name NAME --email EMAIL [--agree]   (the password is "
                           "read from standard input)\n";

// Taken by value, so the texts outlive the lambda call that starts the coroutine.
QCoro::Task<int> registerAccount(QString name, QString email, QString password) {
    try {
        QCoro::Task<void> registering = account_flows::registerAccount(name, email, password);
        co_await registering;
        cli::printErr(QStringLiteral("Registeration successful"));
        co_return 0;
    } catch (const std::exception& error) {
        cli::printErr(QStringLiteral("Error registering: %1").arg(cli::reasonOf(error)));
    }
    co_return 1;
}

// Prints the message of each value that fails its checks; true when all pass.
bool allPass(const QList<std::pair<QList<FieldValidator>, QVariant>>& fields) {
    // The loop does not stop at a failure: with a bad name and a bad email both messages appear in
    // one run. For each field only its first failing check is told.
    bool ok = true;
    for (const auto& [validators, value] : fields) {
        if (const std::optional<QString> failure = FormValidators::firstFailure(validators, value)) {
            cli::printErr(QStringLiteral("verdalis: %1").arg(*failure));
            ok = false;
        }
    }
    return ok;
}

} // namespace

int registerCommand(const QStringList& arguments) {
    QString error;
    const std::optional<cli::ParsedArguments> options = cli::parseArguments(
        arguments, 2,
        cli::OptionSpec{
            {QStringLiteral("--name"), QStringLiteral("--email")}, {QStringLiteral("--agree")}, false},
        error);
    if (!options) {
        return cli::usageError(error, kUsage);
    }
    if (!options->plain.isEmpty()) {
        return cli::usageError(QStringLiteral("register takes no arguments but its options"), kUsage);
    }
    // has() is also true for an option given an empty value; that case is left to the form's
    // checks below.
    if (!options->has(QStringLiteral("--name")) || !options->has(QStringLiteral("--email"))) {
        return cli::usageError(QStringLiteral("register needs --name NAME and --email EMAIL"), kUsage);
    }
    const QString name = options->value(QStringLiteral("--name"));
    const QString email = options->value(QStringLiteral("--email"));
    // The values at hand are checked before a password is asked for.
    if (!allPass({{AccountForms::name(), name}, {AccountForms::email(), email}})) {
        return cli::kUsageError;
    }
    const bool interactive = ConsoleInput::isInteractive();
    // A missing line becomes an empty password, which the checks below then judge.
    const QString password = ConsoleInput::readLine(QStringLiteral("Password: "), true).value_or(QString());
    // Piped input holds the password once, so a second read would find no line or a wrong one. The
    // copy makes the comparison below hold.
    const QString confirmation =
        interactive ? ConsoleInput::readLine(QStringLiteral("Re-enter password: "), true).value_or(QString())
                    : password;
    bool agreed = options->has(QStringLiteral("--agree"));
    if (!agreed && interactive) {
        agreed = cli::askYes(QStringLiteral("Agree to our Terms and conditions? [y/N] "));
    }
    // All three are checked together after the questions, so a mismatch and a missing agreement
    // are told at once. The confirmation check gets a function that yields the password to compare
    // with, holding its own copy.
    const bool passes =
        allPass({{AccountForms::newPassword(), password},
                 {AccountForms::confirmPassword([password] { return QVariant(password); }), confirmation},
                 {AccountForms::agreed(), agreed}});
    // Without a terminal the question was never put, so the option that answers it is named. This
    // only adds a hint; whether the command stops depends on `passes`.
    if (!agreed && !interactive) {
        cli::printErr(QStringLiteral("verdalis: pass --agree to agree to our Terms and conditions"));
    }
    if (!passes) {
        return cli::kUsageError;
    }
    cli::initializeCloudClients();
    return cli::runInEventLoop([name, email, password] { return registerAccount(name, email, password); });
}
