// Fuzzes the reading of cloud documents: a document of the store's REST answer (its "fields" in the
// store's typed values) decoded, then read as a scan and as an image document with every check a
// download makes before it fetches or stores anything. A refusal reported as AppError is fine; a
// crash, a sanitizer report or a record outside the bounds is not.

#include "Utils/AppError.h"
#include "entities/CloudFormFields.h"
#include "entities/CloudImageForm.h"
#include "entities/CloudScanForm.h"
#include "services/firestore_values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool isId(qint64 id) {
    return id >= 1 && id <= cloud_form::maxId;
}

bool isCount(qint64 count) {
    return count >= 0 && count <= cloud_form::maxCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        return 0;
    }
    const QVariantMap fields =
        firestore_values::decodeFields(document.object().value(QStringLiteral("fields")).toObject());
    try {
        const CloudScanForm scan = CloudScanForm::read(fields);
        require(scan.history.id && isId(*scan.history.id));
        require(scan.history.scanName.toUcs4().size() <= History::maxScanNameLength);
        require(scan.history.timestamp.isValid());
        for (const qint64 total : {scan.history.totalConditionsCount, scan.history.totalAbiotic,
                                   scan.history.totalDiseased, scan.history.totalPest}) {
            require(isCount(total));
        }
    } catch (const AppError&) {
    }
    try {
        const CloudImageForm image = CloudImageForm::read(fields);
        require(image.image.id && isId(*image.image.id) && isId(image.image.historyId));
        require(std::fabs(image.image.latCoordinates) <= 90.0 &&
                std::fabs(image.image.longCoordinates) <= 180.0);
        require(isCount(image.image.conditionsCount) && image.image.timestamp.isValid() && image.image.url);
        if (image.detections) {
            for (const Detection& detection : *image.detections) {
                require(!detection.confidence || std::isfinite(*detection.confidence));
            }
        }
    } catch (const AppError&) {
    }
    return 0;
}
