// Prepares the store of VERDALIS_DATA_DIR as a machine is after its first start and a sign-in: the
// first-run setup recorded as complete and one signed-in User, so that the program opens its home
// screen. `store_user NAME EMAIL PASSWORD TOKEN`; `store_user --setup-only` records the setup alone.
// Run it with the program's own environment, so that the password is protected with the key the
// program reads it with.

#include "entities/SettingsKeys.h"
#include "services/LocalDbServices.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool setupOnly = arguments.size() == 2 && arguments.at(1) == QStringLiteral("--setup-only");
    if (!setupOnly && arguments.size() != 5) {
        std::fputs("usage: store_user NAME EMAIL PASSWORD TOKEN | store_user --setup-only\n", stderr);
        return 2;
    }
    int exitCode = 1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            LocalDbServices store;
            co_await store.updateSettingValue(QString(SettingsKeys::setUpComplete), QStringLiteral("true"));
            if (!setupOnly) {
                co_await store.deleteUsers();
                co_await store.saveUser(
                    User{std::nullopt, arguments.at(1), arguments.at(2), arguments.at(3), arguments.at(4)});
            }
            exitCode = 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the store could not be prepared: %s\n", error.what());
        }
        QCoreApplication::exit(exitCode);
    };
    QTimer::singleShot(0, &application, [&] { run(); });
    application.exec();
    return exitCode;
}
