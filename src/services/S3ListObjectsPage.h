#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One page of a ListObjects (version 1) answer.
struct S3ListObjectsPage {
    // The "Key" of each "Contents" entry in answer order; an entry without one gives an empty text.
    QStringList keys;
    bool isTruncated = false;
    QString nextMarker; // empty when the answer has none

    // Throws AppError (Format) for a text that is not a ListBucketResult.
    static S3ListObjectsPage parse(const QByteArray& xml);

    // Where the next page starts: "NextMarker", or the page's last key when the answer has none.
    // Throws AppError (Format) when a truncated page gives neither.
    QString markerForNextPage() const;
};
