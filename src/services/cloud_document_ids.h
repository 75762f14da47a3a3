#pragma once

#include <QString>

// The names a synchronisation gives what it puts in the cloud, derived from what identifies the record:
// the user, the kind, the id and timestamp the scan travels under and the image's id. Every run of
// every device names one record the same way before it sends anything, so a send that was cut off and
// sent again by a later run lands on the same document and the same object.
namespace cloud_document_ids {

// 20 letters and digits, as the store's own ids.
QString scanDocumentId(const QString& token, qint64 cloudScanId, qint64 scanTimestampMs);
QString imageDocumentId(const QString& token, qint64 cloudScanId, qint64 scanTimestampMs, qint64 imageId);
// A version-5 UUID in its 36-character form, then ".jpg".
QString imageFileName(const QString& token, qint64 cloudScanId, qint64 scanTimestampMs, qint64 imageId);

} // namespace cloud_document_ids
