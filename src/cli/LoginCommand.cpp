/*
 * Checks the options, the email and the password in that order, and only then sets up the cloud
 * clients and enters the event loop. There signIn() looks at the local store before it contacts
 * the cloud. A value refused before the loop ends with the usage error's code, a failure inside it
 * with 1.
 */
#include "cli/LoginCommand.h"

#include "Utils/account_forms.h"
#include "cli/CommandLine.h"
#include "platform/core/ConsoleInput.h"
#include "services/AccountFlows.h"
#include "services/LocalDbServices.h"

#include <exception>

namespace {

const char* const kUsage =
    "usage: verdalis login --email EMAIL   (the password is read from standard input)\n";

// The texts are taken by value so that they live in the coroutine's frame across each suspension.
QCoro::Task<int> signIn(QString email, QString password) {
    // Another account's scans must not go to this one's cloud on the next sync.
    LocalDbServices store;
    QCoro::Task<QList<User>> reading = store.getUsers();
    // This stands outside the try block, so a store that cannot be read is reported by
    // runInEventLoop(), which also ends with 1.
    const QList<User> stored = co_await reading;
    // Case is ignored, so the stored account may sign in again with its email typed differently.
    // An empty store lets any account in.
    if (!stored.isEmpty() && stored.first().email.compare(email, Qt::CaseInsensitive) != 0) {
        cli::printErr(
            QStringLiteral("Error signing in: %1 is signed in on this store; run \"verdalis logout\" "
                           "first")
                .arg(stored.first().email));
        co_return 1;
    }
    try {
        QCoro::Task<User> signingIn = account_flows::signInAndRemember(email, password);
        const User user = co_await signingIn;
        cli::printErr(QStringLiteral("Login successful"));
        co_return 0;
    } catch (const std::exception& error) {
        cli::printErr(QStringLiteral("Error signing in: %1").arg(cli::reasonOf(error)));
    }
    co_return 1;
}

} // namespace

int loginCommand(const QStringList& arguments) {
    QString error;
    const std::optional<cli::ParsedArguments> options =
        cli::parseArguments(arguments, 2, cli::OptionSpec{{QStringLiteral("--email")}, {}, false}, error);
    if (!options) {
        return cli::usageError(error, kUsage);
    }
    if (!options->plain.isEmpty()) {
        return cli::usageError(QStringLiteral("login takes no arguments but its options"), kUsage);
    }
    if (!options->has(QStringLiteral("--email"))) {
        return cli::usageError(QStringLiteral("login needs --email EMAIL"), kUsage);
    }
    const QString email = options->value(QStringLiteral("--email"));
    if (const std::optional<QString> failure = FormValidators::firstFailure(AccountForms::email(), email)) {
        // A value that fails its check gets its own message without the usage text, as the options
        // themselves were right.
        cli::printErr(QStringLiteral("verdalis: %1").arg(*failure));
        return cli::kUsageError;
    }
    const std::optional<QString> password = ConsoleInput::readLine(QStringLiteral("Password: "), true);
    // When no line could be read, the check sees an empty password.
    if (const std::optional<QString> failure =
            FormValidators::firstFailure(AccountForms::signInPassword(), password.value_or(QString()))) {
        cli::printErr(QStringLiteral("verdalis: %1").arg(*failure));
        return cli::kUsageError;
    }
    cli::initializeCloudClients();
    return cli::runInEventLoop([email, password = *password] { return signIn(email, password); });
}
