#include "services/DOSpacesSettings.h"

#include "Utils/map_tile_settings.h"

#include <QSettings>
#include <algorithm>

namespace {

void readSetting(QString& target, const QSettings& file, const char* key, const char* environmentVariable) {
    const QString fileValue = file.value(QLatin1String(key)).toString();
    if (!fileValue.isEmpty()) {
        target = fileValue;
    }
    if (qEnvironmentVariableIsSet(environmentVariable)) {
        target = qEnvironmentVariable(environmentVariable);
    }
}

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

} // namespace

DOSpacesSettings DOSpacesSettings::load() {
    DOSpacesSettings settings;
    const QSettings file(MapTileSettings::settingsFilePath(), QSettings::IniFormat);
    readSetting(settings.region, file, "spaces/region", "VERDALIS_SPACES_REGION");
    readSetting(settings.bucket, file, "spaces/bucket", "VERDALIS_SPACES_BUCKET");
    readSetting(settings.imageKeyPrefix, file, "spaces/imageKeyPrefix", "VERDALIS_SPACES_IMAGE_PREFIX");
    readSetting(settings.buildKeyPrefix, file, "spaces/buildKeyPrefix", "VERDALIS_SPACES_BUILD_PREFIX");
    readSetting(settings.domain, file, "spaces/domain", "VERDALIS_SPACES_DOMAIN");
    readSetting(settings.accessKeyId, file, "spaces/accessKeyId", "VERDALIS_SPACES_ACCESS_KEY_ID");
    readSetting(settings.secretAccessKey, file, "spaces/secretAccessKey",
                "VERDALIS_SPACES_SECRET_ACCESS_KEY");
    readSetting(settings.endpoint, file, "spaces/endpoint", "VERDALIS_SPACES_ENDPOINT");
    QString pageSize;
    readSetting(pageSize, file, "spaces/listPageSize", "VERDALIS_SPACES_LIST_PAGE_SIZE");
    settings.listPageSize = std::max(0, pageSize.toInt());
    settings.endpoint = withoutTrailingSlashes(settings.endpoint);
    return settings;
}

QString DOSpacesSettings::bucketEndpoint() const {
    if (isPathStyle()) {
        return endpoint + QLatin1Char('/') + bucket;
    }
    return QStringLiteral("https://") + bucket + QLatin1Char('.') + region + QLatin1Char('.') + domain;
}

QString DOSpacesSettings::publicAddress(const QString& objectKey) const {
    return bucketEndpoint() + QLatin1Char('/') + objectKey;
}
