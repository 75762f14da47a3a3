#include "runner/AppModule.h"

#include <QCoreApplication>
#include <QDir>

QString AppModule::defaultPath() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("data/app.dll");
#else
    const QString name = QStringLiteral("data/app.so");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

AppModule::AppModule(const QString& path) : m_library(path) {}

bool AppModule::load() {
    // The module's core must stay in memory until the process ends: its process-wide state lives there.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    m_registerPlugin = reinterpret_cast<RegisterPlugin>(m_library.resolve("verdalis_app_register_plugin"));
    m_createView = reinterpret_cast<CreateView>(m_library.resolve("verdalis_app_create_view"));
    if (m_registerPlugin == nullptr || m_createView == nullptr) {
        m_error = QStringLiteral("%1 lacks the application entries").arg(m_library.fileName());
        return false;
    }
    return true;
}

QStringList AppModule::pluginNames() {
    return {QStringLiteral("connectivity"), QStringLiteral("desktop_drop"), QStringLiteral("object_database"),
            QStringLiteral("inference_support"), QStringLiteral("url_launcher")};
}

bool AppModule::registerPlugins() {
    for (const QString& name : pluginNames()) {
        if (!m_registerPlugin(name.toUtf8().constData())) {
            m_error = QStringLiteral("The module does not know the plugin %1").arg(name);
            return false;
        }
    }
    return true;
}

QWidget* AppModule::createView(QWidget* host, const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    return m_createView(host, static_cast<int>(arguments.size()), argv.data());
}
