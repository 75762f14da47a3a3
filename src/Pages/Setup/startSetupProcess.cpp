/*
 * Asks the local database whether setup is still needed and, if so, swaps the current page for the
 * setup route.
 */
#include "Pages/Setup/startSetupProcess.h"

#include "Controllers/SetupProcess.h"
#include "app/Navigator.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcSetupCheck, "verdalis.setup", QtWarningMsg)
} // namespace

QCoro::Task<bool> startSetupProcess(QPointer<QWidget> screen) {
    bool needed = false;
    try {
        needed = co_await SetupProcess::isSetupNeeded(LocalDbServices());
    } catch (const std::exception& error) {
        qCWarning(lcSetupCheck).noquote() << "The setup state could not be read:" << error.what();
        co_return false;
    }
    // The user may have left the page, or it may have been deleted, during the wait, so both are
    // checked after it.
    Navigator* navigator = Navigator::instance();
    if (!needed || !screen || navigator == nullptr || navigator->currentPage() != screen) {
        co_return false;
    }
    co_return navigator->offNamed(QStringLiteral("SETUP_LAYOUT"));
}
