#include "runner/AppModule.h"
#include "runner/HostWindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QRect>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include "runner/win32/app_icon.h"
#include "runner/win32/com_apartment.h"
#include "runner/win32/command_line.h"
#include "runner/win32/console.h"

#include <QImage>
#include <QPixmap>
#include <windows.h>
#endif

namespace {

const QRect windowGeometry(10, 10, 1280, 720);

std::vector<std::string> entryArguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef Q_OS_WIN
    // The process command line is UTF-16; the module takes UTF-8.
    return win32::commandLineArgumentsUtf8();
#else
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

// The program's icon: icon group 101 of its resources on Windows, the packaged logo elsewhere.
void setProgramIcon(QWidget& window) {
#ifdef Q_OS_WIN
    if (auto icon = static_cast<HICON>(win32::loadApplicationIcon(48))) {
        window.setWindowIcon(QIcon(QPixmap::fromImage(QImage::fromHICON(icon))));
        ::DestroyIcon(icon);
        return;
    }
#endif
    const QDir programDir(QCoreApplication::applicationDirPath());
    // Beside the program (build folder, Windows), or in the share folder of an installed Linux program.
    QStringList candidates{QStringLiteral("assets/cashew.png"), QStringLiteral("../assets/cashew.png")};
    if (const QString share = QStringLiteral(VERDALIS_SHARE_FROM_PROGRAM); !share.isEmpty()) {
        candidates.append(share + QStringLiteral("/assets/cashew.png"));
    }
    for (const QString& candidate : candidates) {
        if (programDir.exists(candidate)) {
            window.setWindowIcon(QIcon(programDir.filePath(candidate)));
            return;
        }
    }
}

int failToCreateView(const QString& reason) {
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
    }
    std::fputs("Failed to create view controller.\n", stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    win32::attachConsole();
    win32::ComApartment com;
#endif
    const std::vector<std::string> arguments = entryArguments(argc, argv);

    QApplication application(argc, argv);
    QApplication::setApplicationName(HostWindow::title);

    auto window = std::make_unique<HostWindow>(windowGeometry);
    setProgramIcon(*window);
    AppModule module(AppModule::defaultPath());
    if (!module.load() || !module.registerPlugins()) {
        return failToCreateView(module.errorString());
    }
    if (module.createView(window.get(), arguments) == nullptr) {
        return failToCreateView(QString());
    }
    window->show();
    QApplication::exec();
    // The view and everything the module built go before the application object.
    window.reset();
    return 0;
}
