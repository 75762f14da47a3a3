#include "services/AIServiceSettings.h"

#include "services/LocalDbServices.h"

#include <QDir>

namespace AIServiceSettings {

QUrl defaultAddress() {
    return QUrl(QStringLiteral("http://127.0.0.1:5000/"));
}

QCoro::Task<QString> folder(LocalDbServices& store) {
    const std::optional<Settings> setting = co_await store.getSettingByKey(QString(folderKey));
    if (setting && !setting->value.isEmpty()) {
        co_return QDir(setting->value).absolutePath();
    }
    co_return QDir::currentPath();
}

QCoro::Task<QUrl> address(LocalDbServices& store) {
    const std::optional<Settings> setting = co_await store.getSettingByKey(QString(addressKey));
    if (setting) {
        const QUrl url(setting->value, QUrl::StrictMode);
        if (url.isValid() &&
            (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
            co_return url;
        }
    }
    co_return defaultAddress();
}

} // namespace AIServiceSettings
