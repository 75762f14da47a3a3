#include "services/CloudServices.h"

#include "Utils/AppError.h"
#include "Utils/AsyncSemaphore.h"
#include "Utils/images.h"
#include "entities/CloudFormFields.h"
#include "entities/CloudImageForm.h"
#include "entities/CloudScanForm.h"
#include "entities/DateTimeText.h"
#include "services/CloudSyncStore.h"
#include "services/DOSpacesServices.h"
#include "services/DocumentWrites.h"
#include "services/FirestoreClient.h"
#include "services/FirestoreServices.h"
#include "services/LocalDbServices.h"
#include "services/SyncRequests.h"
#include "services/cloud_document_ids.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcCloudSync, "verdalis.cloud.sync")

namespace {

// Resumes a suspended coroutine from the event loop, never from inside the caller's own step.
void resumeLater(std::coroutine_handle<> waiting) {
    QTimer::singleShot(0, [waiting] { waiting.resume(); });
}

// The synchronisation under way, for the calls that join it.
struct RunningSync {
    bool done = false;
    QList<SyncResult> results;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiting;

    struct Joining {
        RunningSync& run;
        bool await_ready() const { return run.done; }
        void await_suspend(std::coroutine_handle<> handle) { run.waiting.push_back(handle); }
        void await_resume() const {}
    };
    Joining finished() { return Joining{*this}; }

    void finish() {
        done = true;
        for (const std::coroutine_handle<> handle : std::exchange(waiting, {})) {
            resumeLater(handle);
        }
    }
};

std::shared_ptr<RunningSync>& runningSync() {
    static std::shared_ptr<RunningSync> running;
    return running;
}

// What the progress signal reports, over all uploads and downloads under way.
struct ProgressCounts {
    int active = 0;
    int scansDone = 0;
    int scansTotal = 0;
    int imagesDone = 0;
    int imagesTotal = 0;
};

ProgressCounts& progressCounts() {
    static ProgressCounts counts;
    return counts;
}

void reportProgress() {
    const ProgressCounts& counts = progressCounts();
    Q_EMIT CloudServices::progress()->progressed(counts.scansDone, counts.scansTotal, counts.imagesDone,
                                                 counts.imagesTotal);
}

// Counts one upload or download (or a whole synchronisation) as under way while it lives; the first
// starts the counts afresh.
class ProgressScope {
public:
    ProgressScope() {
        ProgressCounts& counts = progressCounts();
        if (counts.active++ == 0) {
            counts = ProgressCounts{1};
        }
    }
    ~ProgressScope() { --progressCounts().active; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

void addToProgress(int scans, int images) {
    progressCounts().scansTotal += scans;
    progressCounts().imagesTotal += images;
    if (scans != 0 || images != 0) {
        reportProgress();
    }
}

void scanHandled() {
    ++progressCounts().scansDone;
    reportProgress();
}

void imageHandled() {
    ++progressCounts().imagesDone;
    reportProgress();
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// How a local scan travels: the id and timestamp of its cloud documents.
struct ScanIdentity {
    qint64 localId = 0;
    qint64 cloudId = 0;
    QDateTime timestamp;
};

ScanIdentity identityOf(const History& scan, const QHash<qint64, qint64>& movedScans) {
    const qint64 localId = scan.id.value_or(0);
    return {localId, movedScans.value(localId, localId), scan.timestamp};
}

// The image documents of one scan say which of the scans sharing an "id" they belong to.
const QString& historyTimestampKey = CloudImageForm::historyTimestampKey;

std::optional<qint64> historyTimestampOf(const QVariantMap& form) {
    const std::optional<QString> text = cloud_form::optionalText(form, historyTimestampKey);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<QDateTime> timestamp = date_time_text::toDateTime(*text);
    return timestamp ? std::optional(timestamp->toMSecsSinceEpoch()) : std::optional<qint64>(-1);
}

QVariantMap imageFormOf(const Image& image, const ScanIdentity& scan, const QList<Detection>& detections) {
    QVariantMap form = CloudImageForm::write(image, detections);
    form.insert(QStringLiteral("historyId"), scan.cloudId);
    form.insert(historyTimestampKey, date_time_text::fromDateTime(scan.timestamp));
    return form;
}

// One scan of the cloud: the newest of its documents (same "id", same timestamp), by when it last
// changed (a rename changes the document in place).
struct CloudScan {
    History history;
    qint64 documentTime = 0;
    std::optional<CheckedClasses> checkedClasses;
};

// An image document that can be read: its fields and what they say.
struct CloudImage {
    QVariantMap fields;
    CloudImageForm form;
};

struct UploadState {
    SyncResult result;
    // A failure that fails the whole upload once everything else has run.
    std::exception_ptr failure;
    std::shared_ptr<DocumentWrites> writes;
};

// A scan of the cloud by the "id" and the timestamp (ms) it travels under.
using ScanKey = QPair<qint64, qint64>;

std::optional<ScanKey> scanKeyOf(const QVariantMap& fields) {
    const std::optional<qint64> id = cloud_form::optionalInteger(fields, QStringLiteral("id"));
    const std::optional<QString> text = cloud_form::optionalText(fields, QStringLiteral("timestamp"));
    const std::optional<QDateTime> timestamp = text ? date_time_text::toDateTime(*text) : std::nullopt;
    if (!id || !timestamp) {
        return std::nullopt;
    }
    return ScanKey{*id, timestamp->toMSecsSinceEpoch()};
}

bool hasAddress(const QVariantMap& fields) {
    return !cloud_form::optionalText(fields, QStringLiteral("url")).value_or(QString()).isEmpty();
}

// Documents written in one request at most, and how long a write waits for others to join it.
constexpr int kDocumentsPerBatch = 100;
constexpr std::chrono::milliseconds kDocumentGathering{100};

struct DownloadState {
    int scans = 0;
    int images = 0;
    int failedScans = 0;
    int failedImages = 0;
    bool failed = false;
};

} // namespace

SyncRequests& CloudServices::requests() {
    static SyncRequests shared;
    return shared;
}

template <typename T> QCoro::Task<T> CloudServices::request(std::function<QCoro::Task<T>()> call) {
    QCoro::Task<T> running = requests().run<T>(std::move(call));
    if constexpr (std::is_void_v<T>) {
        co_await std::move(running);
    } else {
        co_return co_await std::move(running);
    }
}

struct CloudServices::Sync {
    // Made again when the document-store client was (tests start one per case); the earlier ones are
    // kept, for requests under way.
    static FirestoreServices& firestore() {
        static std::vector<std::unique_ptr<FirestoreServices>> made;
        static FirestoreClient* madeFor = nullptr;
        if (made.empty() || madeFor != FirestoreClient::instance()) {
            made.push_back(std::make_unique<FirestoreServices>());
            madeFor = FirestoreClient::instance();
        }
        return *made.back();
    }

    static LocalDbServices& localDb() {
        static LocalDbServices db;
        return db;
    }

    static CloudSyncStore& syncStore() {
        static CloudSyncStore store;
        return store;
    }

    // The images whose bytes a synchronisation holds at once: each is several megabytes, and a scan
    // may hold hundreds.
    static AsyncSemaphore& imageBytes() {
        static AsyncSemaphore permits(8);
        return permits;
    }

    static QCoro::Task<QString> signedInToken() {
        QCoro::Task<QList<User>> reading = localDb().getUsers();
        const QList<User> users = co_await reading;
        if (users.isEmpty()) {
            throw AppError(AppError::Kind::State, QStringLiteral("User not found"));
        }
        co_return users.first().token;
    }

    static QCoro::Task<ScanIdentity> storedIdentity(qint64 historyId) {
        QCoro::Task<QList<History>> reading = localDb().getAllHistory();
        const QList<History> scans = co_await reading;
        QCoro::Task<QHash<qint64, qint64>> moving = syncStore().cloudIdsOfMovedScans();
        const QHash<qint64, qint64> moved = co_await moving;
        for (const History& scan : scans) {
            if (scan.id == historyId) {
                co_return identityOf(scan, moved);
            }
        }
        throw AppError(AppError::Kind::State, QStringLiteral("No stored scan has the id %1").arg(historyId));
    }

    static QCoro::Task<QList<SyncResult>> synchronise() {
        const ProgressScope scope;
        QCoro::Task<QString> reading = signedInToken();
        const QString token = co_await reading;
        QCoro::Task<SyncResult> upload = uploadLocalData(token);
        QCoro::Task<SyncResult> download = downloadCloudData(token);
        SyncResult uploaded;
        SyncResult downloaded;
        std::exception_ptr uploadFailure;
        std::exception_ptr downloadFailure;
        try {
            uploaded = co_await std::move(upload);
        } catch (...) {
            uploadFailure = std::current_exception();
        }
        try {
            downloaded = co_await std::move(download);
        } catch (...) {
            downloadFailure = std::current_exception();
        }
        if (uploadFailure) {
            std::rethrow_exception(uploadFailure);
        }
        if (downloadFailure) {
            std::rethrow_exception(downloadFailure);
        }
        co_return QList<SyncResult>{uploaded, downloaded};
    }

    // The cloud forms of a scan and of an image, with what the store keeps beside the records: the
    // classes the scan's service could detect, the image's detections (read by its local id).
    static QCoro::Task<QVariantMap> scanForm(History scan, ScanIdentity identity) {
        QCoro::Task<CheckedClasses> reading = localDb().getCheckedClasses(identity.localId);
        const CheckedClasses classes = co_await reading;
        QVariantMap form = CloudScanForm::write(scan, classes);
        form.insert(QStringLiteral("id"), identity.cloudId);
        co_return form;
    }

    static QCoro::Task<QVariantMap> imageForm(Image image, ScanIdentity scan, qint64 cloudImageId) {
        QList<Detection> detections;
        if (image.id) {
            QCoro::Task<QList<Detection>> reading = localDb().getDetectionsForImage(*image.id);
            detections = co_await reading;
        }
        image.id = cloudImageId;
        co_return imageFormOf(image, scan, detections);
    }

    // --- Upload ---

    // Writes of documents through the requests, gathered into batches.
    static std::shared_ptr<DocumentWrites> newDocumentWrites(std::chrono::milliseconds gathering) {
        return std::make_shared<DocumentWrites>(
            [](QList<FirestoreWrite> writes) {
                return request<QList<FirestoreDocument>>([writes] { return firestore().commit(writes); });
            },
            kDocumentsPerBatch, gathering);
    }

    // The scan documents the cloud holds, by the id and timestamp they carry: the newest of each. None
    // when the listing failed (then nothing is known to be missing).
    static QCoro::Task<std::optional<QHash<ScanKey, FirestoreDocument>>> cloudScanDocuments(QString token) {
        try {
            QCoro::Task<QList<FirestoreDocument>> fetching = scanDocuments(token);
            const QList<FirestoreDocument> documents = co_await fetching;
            QHash<ScanKey, FirestoreDocument> byScan;
            for (const FirestoreDocument& document : documents) {
                const std::optional<ScanKey> key = scanKeyOf(document.fields);
                if (!key) {
                    continue;
                }
                const auto known = byScan.constFind(*key);
                if (known == byScan.cend() ||
                    document.updatedAtNanoseconds() >= known->updatedAtNanoseconds()) {
                    byScan.insert(*key, document);
                }
            }
            co_return byScan;
        } catch (...) {
            qCWarning(lcCloudSync).noquote()
                << "The scan documents could not be listed:" << describe(std::current_exception());
        }
        co_return std::nullopt;
    }

    // Writes the scan's form into its document: the one the cloud holds for it (a rename changes it in
    // place, whichever device made it), or the one named after the scan.
    static QCoro::Task<void> uploadScan(QString token, History scan, ScanIdentity identity,
                                        QString documentName, std::shared_ptr<DocumentWrites> writes) {
        QCoro::Task<QVariantMap> forming = scanForm(scan, identity);
        const QVariantMap form = co_await forming;
        if (documentName.isEmpty()) {
            documentName = firestore().historyDocumentName(
                token, cloud_document_ids::scanDocumentId(token, identity.cloudId,
                                                          identity.timestamp.toMSecsSinceEpoch()));
        }
        QCoro::Task<FirestoreDocument> writing = writes->write({documentName, form, form.keys()});
        const FirestoreDocument written = co_await writing;
        QCoro::Task<bool> marking = syncStore().markHistoryUploaded(scan, written.updatedAtNanoseconds());
        if (!co_await marking) {
            qCInfo(lcCloudSync) << "scan" << identity.localId
                                << "changed while it was uploaded; it stays unsynced for the next upload";
        }
    }

    // The image documents the cloud holds for the scan, by image id: of several, one that has an
    // address. Those that say they belong to another scan of the same id are left out.
    static QHash<qint64, FirestoreDocument> imageDocumentsOf(const QList<FirestoreDocument>& documents,
                                                             const ScanIdentity& scan) {
        QHash<qint64, FirestoreDocument> byImage;
        for (const FirestoreDocument& document : documents) {
            const std::optional<qint64> id =
                cloud_form::optionalInteger(document.fields, QStringLiteral("id"));
            const std::optional<qint64> timestamp = historyTimestampOf(document.fields);
            if (!id ||
                cloud_form::optionalInteger(document.fields, QStringLiteral("historyId")) != scan.cloudId ||
                (timestamp && *timestamp != scan.timestamp.toMSecsSinceEpoch())) {
                continue;
            }
            const auto known = byImage.constFind(*id);
            if (known == byImage.cend() || !hasAddress(known->fields)) {
                byImage.insert(*id, document);
            }
        }
        return byImage;
    }

    // Writes the image's form, with its address, into its document.
    static QCoro::Task<void> writeImageDocument(QString token, Image image, ScanIdentity scan,
                                                qint64 cloudImageId, QString documentName,
                                                std::shared_ptr<DocumentWrites> writes) {
        QCoro::Task<QVariantMap> forming = imageForm(image, scan, cloudImageId);
        const QVariantMap form = co_await forming;
        if (documentName.isEmpty()) {
            documentName = firestore().imageDocumentName(
                token, cloud_document_ids::imageDocumentId(token, scan.cloudId,
                                                           scan.timestamp.toMSecsSinceEpoch(), cloudImageId));
        }
        QCoro::Task<FirestoreDocument> writing = writes->write({documentName, form, form.keys()});
        co_await writing;
    }

    // Uploads the image's file under its one name; its public address. The bytes are read from the store
    // here, one image among a few at a time, sent from memory and dropped once sent.
    static QCoro::Task<QString> uploadImageFile(QString token, Image image, ScanIdentity scan,
                                                qint64 cloudImageId) {
        QCoro::Task<AsyncPermit> waiting = imageBytes().acquire();
        const AsyncPermit permit = co_await std::move(waiting);
        QByteArray bytes = std::exchange(image.scanImage, {});
        if (bytes.isEmpty()) {
            QCoro::Task<QByteArray> reading = localDb().getImageBytes(*image.id);
            bytes = co_await reading;
        }
        const QString fileName = cloud_document_ids::imageFileName(
            token, scan.cloudId, scan.timestamp.toMSecsSinceEpoch(), cloudImageId);
        // Tried again by the object storage itself, one file under one key, through the same requests.
        QCoro::Task<QString> uploading = DOSpacesServices::uploadHistoryImage(
            QString::number(scan.localId), fileName, std::move(bytes), requests());
        const QString url = co_await uploading;
        if (url.isEmpty()) {
            throw AppError(AppError::Kind::State,
                           QStringLiteral("The object store gave no address for the image"));
        }
        co_return url;
    }

    // What the upload knows of an image's document before it starts.
    struct ImageDocument {
        qint64 cloudId = 0;
        // The document the cloud holds for it; empty when none is known.
        QString name;
        // The cloud was asked and holds none.
        bool missing = false;
    };

    // The file first, then the document with the address already in it, then the record: a document
    // without an address is never written, and a run cut off anywhere is finished by the next under the
    // same names. A synced image whose document the cloud lost gets it again.
    static QCoro::Task<void> uploadImageOf(QString token, Image image, ScanIdentity scan,
                                           ImageDocument document, std::shared_ptr<UploadState> state) {
        if (!image.id) {
            ++state->result.failed.image;
            imageHandled();
            co_return;
        }
        const bool needsFile = !image.url;
        const bool mend = image.isSynced && !needsFile && document.missing && !image.url->isEmpty();
        if (image.isSynced && !needsFile && !mend) {
            imageHandled();
            co_return;
        }
        QString url = image.url.value_or(QString());
        if (needsFile) {
            try {
                QCoro::Task<QString> uploading = uploadImageFile(token, image, scan, document.cloudId);
                url = co_await uploading;
            } catch (...) {
                qCWarning(lcCloudSync).noquote()
                    << "The file of image" << *image.id << "of scan" << scan.localId
                    << "could not be uploaded:" << describe(std::current_exception());
                ++state->result.failed.image;
                imageHandled();
                co_return;
            }
        }
        image.url = url;
        try {
            QCoro::Task<void> writing =
                writeImageDocument(token, image, scan, document.cloudId, document.name, state->writes);
            co_await writing;
            QCoro::Task<bool> marking = localDb().markImageSynced(*image.id, url);
            co_await marking;
            ++state->result.success.image;
        } catch (...) {
            qCWarning(lcCloudSync).noquote()
                << "The document of image" << *image.id << "of scan" << scan.localId
                << "could not be written:" << describe(std::current_exception());
            if (!state->failure) {
                state->failure = std::current_exception();
            }
        }
        imageHandled();
    }

    static QCoro::Task<void> uploadScanWithImages(QString token, History scan, ScanIdentity identity,
                                                  std::optional<FirestoreDocument> scanDocument,
                                                  bool scanListed, std::shared_ptr<UploadState> state) {
        if (!scan.isSynced || (scanListed && !scanDocument)) {
            try {
                QCoro::Task<void> uploading = uploadScan(
                    token, scan, identity, scanDocument ? scanDocument->name : QString(), state->writes);
                co_await uploading;
                ++state->result.success.history;
            } catch (...) {
                qCWarning(lcCloudSync).noquote()
                    << "Scan" << identity.localId
                    << "could not be uploaded:" << describe(std::current_exception());
                ++state->result.failed.history;
            }
        }
        try {
            // Without the bytes: those are read one image at a time when its file is uploaded.
            QCoro::Task<QList<Image>> reading = localDb().getImageSummariesForHistory(identity.localId);
            const QList<Image> images = co_await reading;
            addToProgress(0, int(images.size()));
            // Only when one of them may have a document: the names it has, the ones it lacks.
            const bool anyDocumented = std::any_of(images.cbegin(), images.cend(),
                                                   [](const Image& image) { return image.isSynced; });
            std::optional<QHash<qint64, FirestoreDocument>> documents;
            QHash<qint64, qint64> linked;
            if (anyDocumented) {
                QCoro::Task<QHash<qint64, qint64>> readingLinks =
                    syncStore().cloudIdsOfLinkedImages(identity.localId);
                linked = co_await readingLinks;
                try {
                    QCoro::Task<QList<FirestoreDocument>> fetching =
                        request<QList<FirestoreDocument>>([token, cloudId = identity.cloudId] {
                            return firestore().getImagesForHistory(token, cloudId);
                        });
                    documents = imageDocumentsOf(co_await fetching, identity);
                } catch (...) {
                    qCWarning(lcCloudSync).noquote()
                        << "The image documents of scan" << identity.localId
                        << "could not be listed:" << describe(std::current_exception());
                }
            }
            std::vector<QCoro::Task<void>> running;
            for (const Image& image : images) {
                ImageDocument document;
                document.cloudId = linked.value(image.id.value_or(0), image.id.value_or(0));
                if (documents) {
                    const auto found = documents->constFind(document.cloudId);
                    document.missing = found == documents->cend();
                    if (!document.missing) {
                        document.name = found->name;
                    }
                }
                running.push_back(uploadImageOf(token, image, identity, document, state));
            }
            for (QCoro::Task<void>& task : running) {
                co_await std::move(task);
            }
        } catch (...) {
            if (!state->failure) {
                state->failure = std::current_exception();
            }
        }
        scanHandled();
    }

    static QCoro::Task<SyncResult> upload(QString token) {
        const ProgressScope scope;
        QCoro::Task<QList<History>> reading = localDb().getAllHistory();
        const QList<History> scans = co_await reading;
        QCoro::Task<QHash<qint64, qint64>> moving = syncStore().cloudIdsOfMovedScans();
        const QHash<qint64, qint64> moved = co_await moving;
        addToProgress(int(scans.size()), 0);
        auto state = std::make_shared<UploadState>();
        state->writes = newDocumentWrites(kDocumentGathering);
        std::optional<QHash<ScanKey, FirestoreDocument>> cloudScans;
        if (!scans.isEmpty()) {
            QCoro::Task<std::optional<QHash<ScanKey, FirestoreDocument>>> listing = cloudScanDocuments(token);
            cloudScans = co_await listing;
        }
        std::vector<QCoro::Task<void>> running;
        for (const History& scan : scans) {
            const ScanIdentity identity = identityOf(scan, moved);
            std::optional<FirestoreDocument> document;
            if (cloudScans) {
                const auto found =
                    cloudScans->constFind({identity.cloudId, identity.timestamp.toMSecsSinceEpoch()});
                if (found != cloudScans->cend()) {
                    document = *found;
                }
            }
            running.push_back(uploadScanWithImages(token, scan, identity, document, bool(cloudScans), state));
        }
        for (QCoro::Task<void>& task : running) {
            co_await std::move(task);
        }
        if (state->failure) {
            std::rethrow_exception(state->failure);
        }
        co_return state->result;
    }

    // --- Download ---

    static QCoro::Task<QList<FirestoreDocument>> scanDocuments(QString token) {
        QCoro::Task<QList<FirestoreDocument>> fetching =
            request<QList<FirestoreDocument>>([token] { return firestore().getAllHistory(token); });
        co_return co_await fetching;
    }

    static QCoro::Task<QList<FirestoreDocument>> imageDocuments(QString token, qint64 historyId) {
        QCoro::Task<QList<FirestoreDocument>> fetching = request<QList<FirestoreDocument>>(
            [token, historyId] { return firestore().getImagesForHistory(token, historyId); });
        co_return co_await fetching;
    }

    // A document that cannot be read is left in the cloud as it is, and named ("historys/ID").
    static void skipDocument(const FirestoreDocument& document, const std::exception_ptr& error) {
        qCWarning(lcCloudSync).noquote()
            << "Skipped the cloud document" << document.name.section(QLatin1Char('/'), -2)
            << "that cannot be read:" << describe(error);
    }

    // Of several documents of one scan the one changed last wins; ties go to the later one listed.
    // Grouped by cloud id, in the order the ids first appear. A document that cannot be read is
    // skipped and counted.
    static QList<QList<CloudScan>> cloudScansById(const QList<FirestoreDocument>& documents,
                                                  DownloadState& state) {
        QList<QList<CloudScan>> byId;
        QHash<qint64, qsizetype> idIndex;
        for (const FirestoreDocument& document : documents) {
            std::optional<CloudScan> read;
            try {
                const CloudScanForm form = CloudScanForm::read(document.fields);
                read = CloudScan{form.history, document.updatedAtNanoseconds(), form.checkedClasses};
            } catch (const AppError&) {
                skipDocument(document, std::current_exception());
                ++state.failedScans;
                continue;
            }
            const CloudScan& scan = *read;
            const qint64 id = *scan.history.id;
            if (!idIndex.contains(id)) {
                idIndex.insert(id, byId.size());
                byId.append(QList<CloudScan>());
            }
            QList<CloudScan>& sameId = byId[idIndex.value(id)];
            const auto same = std::find_if(sameId.begin(), sameId.end(), [&](const CloudScan& known) {
                return known.history.timestamp == scan.history.timestamp;
            });
            if (same == sameId.end()) {
                sameId.append(scan);
            } else if (scan.documentTime >= same->documentTime) {
                *same = scan;
            }
        }
        return byId;
    }

    // The image documents that can be read, each with what it says; the others are skipped and
    // counted.
    static QList<CloudImage> readableImages(const QList<FirestoreDocument>& documents, DownloadState& state) {
        QList<CloudImage> readable;
        for (const FirestoreDocument& document : documents) {
            try {
                readable.append(CloudImage{document.fields, CloudImageForm::read(document.fields)});
            } catch (const AppError&) {
                skipDocument(document, std::current_exception());
                ++state.failedImages;
            }
        }
        return readable;
    }

    // One per image id of a scan, the one with an address where they differ (a document added twice).
    static QList<CloudImage> distinctImages(const QList<CloudImage>& images) {
        QList<CloudImage> distinct;
        QHash<qint64, qsizetype> index;
        for (const CloudImage& image : images) {
            const qint64 id = *image.form.image.id;
            if (!index.contains(id)) {
                index.insert(id, distinct.size());
                distinct.append(image);
                continue;
            }
            CloudImage& kept = distinct[index.value(id)];
            if (kept.form.image.url->isEmpty() && !image.form.image.url->isEmpty()) {
                kept = image;
            }
        }
        return distinct;
    }

    static QCoro::Task<QByteArray> fetchBytes(QString url) {
        QCoro::Task<QByteArray> fetching = request<QByteArray>([url] { return downloadImage(url); });
        co_return co_await fetching;
    }

    static QCoro::Task<void> downloadImageOf(CloudImage cloudImage, qint64 cloudHistoryId,
                                             qint64 localHistoryId, std::shared_ptr<DownloadState> state) {
        try {
            QCoro::Task<AsyncPermit> waiting = imageBytes().acquire();
            const AsyncPermit permit = co_await std::move(waiting);
            QCoro::Task<Image::CloudRead> reading = Image::readCloudForm(
                cloudImage.fields, [](QString url) { return fetchBytes(std::move(url)); });
            const Image::CloudRead read = co_await reading;
            QCoro::Task<bool> storing = syncStore().addCloudImage(
                read.image, cloudHistoryId, localHistoryId, read.bytesStandIn, cloudImage.form.detections);
            const bool stored = co_await storing;
            if (read.fetchRefused) {
                // Stored with the placeholder, to be fetched again once its document names a file
                // that may be fetched.
                ++state->failedImages;
            } else if (stored) {
                ++state->images;
            }
        } catch (...) {
            qCWarning(lcCloudSync).noquote()
                << "An image of cloud scan" << cloudHistoryId
                << "could not be downloaded:" << describe(std::current_exception());
            ++state->failedImages;
        }
        imageHandled();
    }

    // Fetches again the file of an image stored with the placeholder in its place. Failing again is a
    // failed image: the user sees it, and the placeholder stays for the next download to try.
    static QCoro::Task<void> refetchImageOf(QString url, qint64 cloudHistoryId, qint64 localImageId,
                                            std::shared_ptr<DownloadState> state) {
        try {
            QCoro::Task<AsyncPermit> waiting = imageBytes().acquire();
            const AsyncPermit permit = co_await std::move(waiting);
            QCoro::Task<QByteArray> fetching = fetchBytes(url);
            const QByteArray bytes = co_await fetching;
            QCoro::Task<bool> storing = syncStore().replaceStandInBytes(localImageId, bytes);
            if (co_await storing) {
                ++state->images;
            }
        } catch (...) {
            qCWarning(lcCloudSync).noquote()
                << "The file of an image of cloud scan" << cloudHistoryId
                << "could not be fetched again:" << describe(std::current_exception());
            ++state->failedImages;
        }
        imageHandled();
    }

    // The scans of the cloud that share one id, then their images.
    static QCoro::Task<void> downloadScansWithId(QString token, QList<CloudScan> scans,
                                                 std::shared_ptr<DownloadState> state) {
        try {
            const qint64 cloudId = *scans.first().history.id;
            QList<CloudScanSettlement> settled;
            // One after the other: which of them keeps the id must not depend on timing.
            for (const CloudScan& scan : scans) {
                QCoro::Task<CloudScanSettlement> settling =
                    syncStore().settleCloudScan(scan.history, scan.documentTime, scan.checkedClasses);
                const CloudScanSettlement settlement = co_await settling;
                // A changed scan (a rename on another device) is downloaded as much as a new one.
                if (settlement.added || settlement.replaced) {
                    ++state->scans;
                }
                settled.append(settlement);
                scanHandled();
            }
            QCoro::Task<QList<FirestoreDocument>> fetching = imageDocuments(token, cloudId);
            const QList<CloudImage> images = readableImages(co_await fetching, *state);
            std::vector<QCoro::Task<void>> running;
            for (qsizetype i = 0; i < scans.size(); ++i) {
                const qint64 timestamp = scans.at(i).history.timestamp.toMSecsSinceEpoch();
                const qint64 localId = settled.at(i).localId;
                QList<CloudImage> ofScan;
                for (const CloudImage& image : images) {
                    const std::optional<qint64> formTimestamp = image.form.historyTimestamp;
                    // A form that does not say which scan it belongs to goes to the scan kept under
                    // the cloud id, and only when no other scan shares that id.
                    if (formTimestamp ? *formTimestamp == timestamp
                                      : localId == cloudId && scans.size() == 1) {
                        ofScan.append(image);
                    }
                }
                QCoro::Task<QSet<qint64>> reading = syncStore().cloudImageIdsOf(localId);
                const QSet<qint64> known = co_await reading;
                QCoro::Task<QHash<qint64, qint64>> readingStandIns = syncStore().standInImagesOf(localId);
                const QHash<qint64, qint64> standIns = co_await readingStandIns;
                for (const CloudImage& image : distinctImages(ofScan)) {
                    const qint64 id = *image.form.image.id;
                    if (known.contains(id)) {
                        // A placeholder, for want of an address or of a fetch, is fetched once its
                        // document names a file.
                        const QString url = *image.form.image.url;
                        if (standIns.contains(id) && !url.isEmpty()) {
                            addToProgress(0, 1);
                            running.push_back(refetchImageOf(url, cloudId, standIns.value(id), state));
                        }
                        continue;
                    }
                    addToProgress(0, 1);
                    running.push_back(downloadImageOf(image, cloudId, localId, state));
                }
            }
            for (QCoro::Task<void>& task : running) {
                co_await std::move(task);
            }
        } catch (...) {
            qCWarning(lcCloudSync).noquote() << "The download failed:" << describe(std::current_exception());
            state->failed = true;
        }
    }

    static QCoro::Task<SyncResult> download(QString token) {
        const ProgressScope scope;
        auto state = std::make_shared<DownloadState>();
        try {
            QCoro::Task<QList<FirestoreDocument>> fetching = scanDocuments(token);
            const QList<QList<CloudScan>> byId = cloudScansById(co_await fetching, *state);
            int total = 0;
            for (const QList<CloudScan>& scans : byId) {
                total += int(scans.size());
            }
            addToProgress(total, 0);
            std::vector<QCoro::Task<void>> running;
            for (const QList<CloudScan>& scans : byId) {
                running.push_back(downloadScansWithId(token, scans, state));
            }
            for (QCoro::Task<void>& task : running) {
                co_await std::move(task);
            }
        } catch (...) {
            qCWarning(lcCloudSync).noquote() << "The download failed:" << describe(std::current_exception());
            state->failed = true;
        }
        SyncResult result;
        if (state->failed) {
            result.failed.history = 1;
            co_return result;
        }
        result.success = {state->scans, state->images};
        result.failed = {state->failedScans, state->failedImages};
        co_return result;
    }
};

QVariantMap SyncResult::toMap() const {
    const auto counts = [](const SyncCounts& of) {
        return QVariantMap{{QStringLiteral("history"), of.history}, {QStringLiteral("image"), of.image}};
    };
    return {{QStringLiteral("success"), counts(success)}, {QStringLiteral("failed"), counts(failed)}};
}

QCoro::Task<QList<SyncResult>> CloudServices::syncData() {
    const std::shared_ptr<RunningSync> running = runningSync();
    if (running) {
        co_await running->finished();
        if (running->error) {
            std::rethrow_exception(running->error);
        }
        // A copy: co_return moves from what it is given, and every caller gets the results.
        const QList<SyncResult> joined = running->results;
        co_return joined;
    }
    const auto mine = std::make_shared<RunningSync>();
    runningSync() = mine;
    try {
        QCoro::Task<QList<SyncResult>> synchronising = Sync::synchronise();
        mine->results = co_await synchronising;
    } catch (...) {
        mine->error = std::current_exception();
    }
    // A call from here on starts a synchronisation of its own.
    runningSync().reset();
    mine->finish();
    if (mine->error) {
        std::rethrow_exception(mine->error);
    }
    const QList<SyncResult> results = mine->results;
    co_return results;
}

QCoro::Task<SyncResult> CloudServices::uploadLocalData(QString token) {
    return Sync::upload(std::move(token));
}

QCoro::Task<SyncResult> CloudServices::downloadCloudData(QString token) {
    return Sync::download(std::move(token));
}

QCoro::Task<void> CloudServices::uploadHistoryData(QString token, History history) {
    QCoro::Task<QHash<qint64, qint64>> moving = Sync::syncStore().cloudIdsOfMovedScans();
    const QHash<qint64, qint64> moved = co_await moving;
    QCoro::Task<void> uploading = Sync::uploadScan(token, history, identityOf(history, moved), QString(),
                                                   Sync::newDocumentWrites(std::chrono::milliseconds(0)));
    co_await uploading;
}

QCoro::Task<void> CloudServices::uploadImageData(QString token, Image image) {
    if (!image.id) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("An image that was never saved cannot be uploaded"));
    }
    QCoro::Task<ScanIdentity> reading = Sync::storedIdentity(image.historyId);
    const ScanIdentity scan = co_await reading;
    QCoro::Task<void> writing = Sync::writeImageDocument(
        token, image, scan, *image.id, QString(), Sync::newDocumentWrites(std::chrono::milliseconds(0)));
    co_await writing;
    QCoro::Task<bool> marking = Sync::localDb().markImageSynced(*image.id, image.url);
    co_await marking;
}

QCoro::Task<void> CloudServices::uploadImage(Image image, qint64 historyId) {
    if (!image.id) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("An image that was never saved cannot be uploaded"));
    }
    QCoro::Task<QString> signingIn = Sync::signedInToken();
    const QString token = co_await signingIn;
    QCoro::Task<ScanIdentity> reading = Sync::storedIdentity(historyId);
    const ScanIdentity scan = co_await reading;
    QCoro::Task<QString> uploading = Sync::uploadImageFile(token, image, scan, *image.id);
    image.url = co_await uploading;
    QCoro::Task<void> writing = Sync::writeImageDocument(
        token, image, scan, *image.id, QString(), Sync::newDocumentWrites(std::chrono::milliseconds(0)));
    co_await writing;
    QCoro::Task<bool> marking = Sync::localDb().markImageSynced(*image.id, image.url);
    co_await marking;
}

QCoro::Task<QList<QVariantMap>> CloudServices::downloadHistoryData(QString token) {
    QCoro::Task<QList<FirestoreDocument>> fetching = Sync::scanDocuments(token);
    QList<QVariantMap> forms;
    for (const FirestoreDocument& document : co_await fetching) {
        forms.append(document.fields);
    }
    co_return forms;
}

QCoro::Task<QList<QVariantMap>> CloudServices::downloadImagesData(QString token, qint64 historyId) {
    QCoro::Task<QList<FirestoreDocument>> fetching = Sync::imageDocuments(token, historyId);
    QList<QVariantMap> forms;
    for (const FirestoreDocument& document : co_await fetching) {
        forms.append(document.fields);
    }
    co_return forms;
}

SyncSummary CloudServices::getFormattedSyncInfo(const QList<SyncResult>& results) {
    const SyncResult upload = results.value(0);
    const SyncResult download = results.value(1);
    const auto histories = [](int count) -> QString {
        return QString::number(count) +
               (count < 2 ? QStringLiteral(" history") : QStringLiteral(" histories"));
    };
    QStringList phrases;
    if (upload.success.history > 0) {
        phrases << QStringLiteral("Uploaded ") + histories(upload.success.history);
    }
    if (upload.success.image > 0) {
        phrases << QStringLiteral("Uploaded %1 images").arg(upload.success.image);
    }
    if (upload.failed.history > 0) {
        phrases << QStringLiteral("Failed to upload %1 histories").arg(upload.failed.history);
    }
    if (upload.failed.image > 0) {
        phrases << QStringLiteral("Failed to upload %1 images").arg(upload.failed.image);
    }
    if (download.success.history > 0) {
        phrases << QStringLiteral("Downloaded ") + histories(download.success.history);
    }
    if (download.success.image > 0) {
        phrases << QStringLiteral("Downloaded %1 images").arg(download.success.image);
    }
    if (download.failed.history != 0) {
        phrases << QStringLiteral("Failed to download histories");
    }
    if (download.failed.image > 0) {
        phrases << QStringLiteral("Failed to download %1 images").arg(download.failed.image);
    }
    SyncSummary summary;
    summary.text = phrases.join(QStringLiteral(", "));
    summary.successTotal =
        upload.success.history + upload.success.image + download.success.image + download.success.history;
    summary.failureTotal =
        upload.failed.history + upload.failed.image + download.failed.image + download.failed.history;
    return summary;
}

QString SyncProgress::text(int scansDone, int scansTotal, int imagesDone, int imagesTotal) {
    return QStringLiteral("Syncing: %1 of %2 scans, %3 of %4 images")
        .arg(scansDone)
        .arg(scansTotal)
        .arg(imagesDone)
        .arg(imagesTotal);
}

SyncProgress* CloudServices::progress() {
    static SyncProgress instance;
    return &instance;
}
