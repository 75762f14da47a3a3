/*
 * Gathers the object store's settings from the settings file and the environment, and builds
 * addresses from them. load() tidies the endpoint and page size after reading, and
 * bucketEndpoint() relies on that tidied endpoint both to choose the address style and to join the
 * parts.
 */
#include "services/DOSpacesSettings.h"

#include "Utils/map_tile_settings.h"

#include <QSettings>
#include <algorithm>

namespace {

// "host:9000//" becomes "host:9000". A text of slashes alone becomes empty, which then means no
// local store.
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
    // Each field goes in holding its default from the struct.
    MapTileSettings::readSetting(settings.region, file, "spaces/region", "VERDALIS_SPACES_REGION");
    MapTileSettings::readSetting(settings.bucket, file, "spaces/bucket", "VERDALIS_SPACES_BUCKET");
    MapTileSettings::readSetting(settings.imageKeyPrefix, file, "spaces/imageKeyPrefix",
                                 "VERDALIS_SPACES_IMAGE_PREFIX");
    MapTileSettings::readSetting(settings.buildKeyPrefix, file, "spaces/buildKeyPrefix",
                                 "VERDALIS_SPACES_BUILD_PREFIX");
    MapTileSettings::readSetting(settings.domain, file, "spaces/domain", "VERDALIS_SPACES_DOMAIN");
    MapTileSettings::readSetting(settings.accessKeyId, file, "spaces/accessKeyId",
                                 "VERDALIS_SPACES_ACCESS_KEY_ID");
    MapTileSettings::readSetting(settings.secretAccessKey, file, "spaces/secretAccessKey",
                                 "VERDALIS_SPACES_SECRET_ACCESS_KEY");
    MapTileSettings::readSetting(settings.endpoint, file, "spaces/endpoint", "VERDALIS_SPACES_ENDPOINT");
    QString pageSize;
    MapTileSettings::readSetting(pageSize, file, "spaces/listPageSize", "VERDALIS_SPACES_LIST_PAGE_SIZE");
    // Text that is empty or not a number gives 0, and so does "-5"; "200" gives 200.
    settings.listPageSize = std::max(0, pageSize.toInt());
    // bucketEndpoint() adds its own slash, so one left here would double it.
    settings.endpoint = withoutTrailingSlashes(settings.endpoint);
    return settings;
}

// With endpoint "host:9000" and bucket "b" the result is "host:9000/b". With no endpoint, region
// "r" and domain "d", the host is "b.r.d" over https.
QString DOSpacesSettings::bucketEndpoint() const {
    if (isPathStyle()) {
        return endpoint + QLatin1Char('/') + bucket;
    }
    return QStringLiteral("https://") + bucket + QLatin1Char('.') + region + QLatin1Char('.') + domain;
}

QString DOSpacesSettings::publicAddress(const QString& objectKey) const {
    return bucketEndpoint() + QLatin1Char('/') + objectKey;
}
