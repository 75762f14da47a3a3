#pragma once

#include "entities/History.h"
#include "entities/Image.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <qcoro/qcorotask.h>

class SyncRequests;

// Counts of one direction of a synchronisation.
struct SyncCounts {
    int history = 0;
    int image = 0;
};
// The result map of an upload or a download: "success" and "failed", each {"history": n, "image": n}.
struct SyncResult {
    SyncCounts success;
    SyncCounts failed;
    QVariantMap toMap() const; // {"success": {"history": n, "image": n}, "failed": {...}}
};
// getFormattedSyncInfo's three values.
struct SyncSummary {
    QString text;
    int successTotal = 0;
    int failureTotal = 0;
};

// Progress of the running synchronisation, for the command line and the window.
class SyncProgress : public QObject {
    Q_OBJECT
public:
    // The line both show: "Syncing: 3 of 10 scans, 40 of 200 images".
    static QString text(int scansDone, int scansTotal, int imagesDone, int imagesTotal);

Q_SIGNALS:
    // scans/images handled so far of the totals known so far (upload and download together).
    void progressed(int scansDone, int scansTotal, int imagesDone, int imagesTotal);
};

// Keeps the signed-in user's scans in step between the local store and the cloud: scan and image
// documents, and the image files in object storage. Class-level members only, made on first use.
class CloudServices {
public:
    // Upload and download at once for the first stored user; the results in that order. A call while
    // one runs joins the running one (same results). Fails (AppError) with "User not found" when no
    // user is stored, or with the upload's/download's error when one fails as a whole.
    static QCoro::Task<QList<SyncResult>> syncData();
    static QCoro::Task<SyncResult> uploadLocalData(QString token);
    static QCoro::Task<SyncResult> downloadCloudData(QString token);
    static QCoro::Task<void> uploadHistoryData(QString token, History history);
    static QCoro::Task<void> uploadImageData(QString token, Image image);
    static QCoro::Task<void> uploadImage(Image image, qint64 historyId);
    static QCoro::Task<QList<QVariantMap>> downloadHistoryData(QString token);
    static QCoro::Task<QList<QVariantMap>> downloadImagesData(QString token, qint64 historyId);
    static SyncSummary getFormattedSyncInfo(const QList<SyncResult>& results);
    static SyncProgress* progress();

private:
    // The steps of a synchronisation (in the source file).
    struct Sync;

    // Every cloud request of a synchronisation goes through here: documents, file uploads and image
    // downloads alike, so that how many run at once and how failed ones are tried again is decided
    // in one place (the requests of all synchronisations, made on first use and kept).
    template <typename T> static QCoro::Task<T> request(std::function<QCoro::Task<T>()> call);
    static SyncRequests& requests();
};
