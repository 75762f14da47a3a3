#include "services/AIServiceSettings.h"

#include "platform/core/InstallLayout.h"
#include "services/LocalDbServices.h"

#include <QDir>
#include <algorithm>

namespace AIServiceSettings {

QUrl defaultAddress() {
    return QUrl(QStringLiteral("http://127.0.0.1:5000/"));
}

QCoro::Task<QString> folder(LocalDbServices& store) {
    const std::optional<Settings> setting = co_await store.getSettingByKey(QString(folderKey));
    if (setting && !setting->value.isEmpty()) {
        co_return QDir(setting->value).absolutePath();
    }
    // The installed program's own service, wherever it was started from; a build folder has none.
    if (const QString installed = InstallLayout::serviceFolder(); !installed.isEmpty()) {
        co_return installed;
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

QCoro::Task<qint64> imageMaxPixels(LocalDbServices& store) {
    const std::optional<Settings> setting = co_await store.getSettingByKey(QString(imageMaxMegapixelsKey));
    bool read = false;
    const double megapixels = setting ? setting->value.toDouble(&read) : 0.0;
    if (read && megapixels > 0) {
        // A frame header names at most 65535 × 65535 pixels: a larger setting is no limit, and no overflow.
        co_return static_cast<qint64>(std::min(megapixels, 1e4) * 1e6);
    }
    co_return defaultImageMaxPixels;
}

} // namespace AIServiceSettings
