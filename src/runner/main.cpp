#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QWidget>
#include <cstdio>

namespace {
using CreateView = QWidget* (*)(QWidget*, int, char**);
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("verdalis_kernvista"));
    window.setGeometry(10, 10, 1280, 720);

    const QString modulePath =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"));
    QLibrary module(modulePath);
    auto create = reinterpret_cast<CreateView>(module.resolve("verdalis_app_create_view"));
    if (create == nullptr || create(&window, argc, argv) == nullptr) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    window.show();
    application.exec();
    return 0;
}
