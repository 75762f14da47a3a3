#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QWidget;

// The application module in the data directory and its entries.
class AppModule {
public:
    // "data/app.so" (or the platform's library suffix) beside the program.
    static QString defaultPath();

    explicit AppModule(const QString& path);

    // Loads the library and resolves its entries; false with errorString() when that fails.
    bool load();
    QString errorString() const { return m_error; }

    // The platform services the module uses, in their registration order.
    static QStringList pluginNames();
    bool registerPlugins();

    // Builds the application inside the host. nullptr when the module cannot create its view.
    QWidget* createView(QWidget* host, const std::vector<std::string>& arguments);

private:
    using RegisterPlugin = bool (*)(const char*);
    using CreateView = QWidget* (*)(QWidget*, int, const char* const*);

    QLibrary m_library;
    QString m_error;
    RegisterPlugin m_registerPlugin = nullptr;
    CreateView m_createView = nullptr;
};
