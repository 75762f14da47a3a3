#pragma once

#include "Utils/helpers.h"
#include "entities/History.h"
#include "services/LocalDbServices.h"
#include "services/SkippedImage.h"
#include "services/TreeSettings.h"
#include "services/UserMessage.h"
#include "trees/CameraFrame.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class MainController;

// A scan run: every selected image goes to the AI service, the answers meet each image's EXIF
// position and date, and the images worth keeping are stored with a new scan. The diagnosis form
// observes it (counters, progress, messages); the command line drives it too.
class ScanRun : public QObject {
    Q_OBJECT
public:
    // A slow CPU model can take minutes on a large drone image; a request beyond this fails the run.
    static constexpr std::chrono::milliseconds defaultRequestTimeLimit{std::chrono::minutes(5)};
    // The largest annotated file the run reads; the setting below may lower it.
    static constexpr qint64 defaultAnnotatedFileLimit = qint64(256) << 20;
    // The longest answer to one diagnosis request that is read; a longer one leaves the image not scanned.
    static constexpr qint64 longestAnswer = qint64(16) << 20;
    // How much earlier than the request a folder's recorded birth may lie and still count as made for
    // it: file system clocks are coarse, some only to the second.
    static constexpr std::chrono::seconds birthAllowance{2};
    // Settings key of that limit, in bytes.
    static constexpr QLatin1String annotatedFileLimitKey{"annotatedImageMaxBytes"};

    explicit ScanRun(MainController& controller, QObject* parent = nullptr);
    ~ScanRun() override;

    // The controller's one run, made on first use as its child: it outlives the screens that show it.
    static ScanRun& of(MainController& controller);

    void setRequestTimeLimit(std::chrono::milliseconds limit) { m_requestTimeLimit = limit; }
    // Overrides the setting of the largest annotated file.
    void setAnnotatedFileLimit(qint64 bytes) { m_annotatedFileLimitOverride = bytes; }
    // The service's folder when it was started elsewhere than the setting says (the command line).
    void setServiceFolderOverride(const QString& folder) { m_serviceFolderOverride = folder; }
    // The system temporary folder as the removal rule sees it (QDir::tempPath() unless set).
    void setTemporaryFolderOverride(const QString& folder) { m_tempFolderOverride = folder; }

    qint64 totalImagesToScan() const { return m_totalImagesToScan; }
    qint64 totalFailedImageScans() const { return m_totalFailedImageScans; }
    qint64 totalCleanImageScans() const { return m_totalCleanImageScans; }
    bool isDiagnosing() const { return m_isDiagnosing; }

    // Progress of the current run: images handled, of how many, and once two are handled an estimate
    // of the time left from their average.
    qint64 imagesDone() const { return m_imagesInRun - m_totalImagesToScan; }
    qint64 imagesInRun() const { return m_imagesInRun; }
    std::optional<std::chrono::milliseconds> estimatedTimeRemaining() const;
    // While the kept images are being stored: how many are written, of how many.
    std::optional<std::pair<qint64, qint64>> storingProgress() const { return m_storing; }
    // (n - totalImagesToScan) / n * 100 with n the number of selected images; 0 when none are.
    static double progressPercent(qint64 selectedCount, qint64 totalImagesToScan);

    // The service is online, a name is typed and at least one image is selected.
    static bool isAllReadyForScan(const MainController& controller);
    // The Scan button's action: a message when name or selection is empty, else starts the run.
    void checkReadyAndDoScan();
    // The run. Its result: the stored scan (the unsaved one when no image was kept), nothing on failure.
    QCoro::Task<std::optional<History>> doScan();
    // Stores the scan and its kept images in one write transaction: whole or not at all, also when the
    // process is killed. Each image keeps its own date. An annotated file that cannot be read leaves
    // its image out (counted as not scanned); the totals are those of the images stored.
    QCoro::Task<History> saveScanBoundingBoxImagesInDb(const QList<ImagePosition>& positions,
                                                       const QStringList& annotatedPaths,
                                                       const QList<ConditionCounts>& counts,
                                                       const QStringList& imageDates);
    void handleScanImageWithNoCoordinates(const QString& annotatedPath, const QDateTime& requestStart);

    void setTotalImagesToScan(qint64 count);
    void reduceTotalImagesToScan();
    void addToTotalFailedImageScans();
    void addToTotalCleanImageScans();
    void setDiagnosingTrue();
    void setDiagnosingFalse();

    // The summary, shown when images were dropped for either reason, with a line when annotated copies
    // were left in place.
    void checkAndShowTotalFailedScansSnackbar();
    void cleanupAndRouteToHistory(const History& history);

    // On macOS the path without one leading "/"; elsewhere unchanged.
    static QString getDeviceSpecificPath(const QString& annotatedPath);
    // Deletes the folder holding the annotated file, in the background, when the removal rule allows
    // it for a request sent at requestStart; otherwise leaves it and says so on the console and in the
    // run's summary.
    void deleteScanImageAt(const QString& annotatedPath, const QDateTime& requestStart);

    // The places the removal rule guards.
    struct Places {
        QString serviceFolder;
        QString tempFolder;
        QString dataFolder;
        QString homeFolder;
        QString documentsFolder;
        QStringList sourceImages;
    };
    // The annotated file's folder may go only when the path is absolute and names a regular file (no
    // link, FIFO or device), and its folder, links resolved, holds nothing but that file, came into
    // being after the request was sent (less birthAllowance, see FolderBirth), lies inside the service
    // folder or the temporary folder, and is none of: a source image's folder or an ancestor of one,
    // the service folder, the data folder or an ancestor of it, home, Documents, or the temporary
    // folder itself.
    static bool isRemovableAnnotation(const QString& annotatedPath, const Places& places,
                                      const QDateTime& requestStart);

    static QString summaryText(qint64 failed, qint64 clean);
    // Why an image of a run was not kept.
    static const QString noPositionReason;
    static const QString noConditionReason;
    static const QString unreadableReason;
    static const QString metadataUnreadableReason;
    static const QString unreadablePositionReason;
    static const QString annotatedUnreadableReason;
    static const QString answerTooLargeReason;

    // Every image the current (or last) run did not keep, in the order they were handled, with why.
    const QList<SkippedImage>& skippedImages() const { return m_skipped; }
    // What the service of the current (or last) run said it can detect; nothing when it did not say.
    const std::optional<CheckedClasses>& checkedClassesOfRun() const { return m_runClasses; }
    // Asks the service's health answer; nothing when it names no classes or does not answer.
    static QCoro::Task<std::optional<CheckedClasses>> classesOfService(QUrl address);
    static const QString leftCopiesNotice;

Q_SIGNALS:
    // A counter or the diagnosing flag changed; the form redraws.
    void changed();
    void progressChanged();
    // One image of the run was handled (kept or dropped).
    void imageHandled(const QString& imagePath, qint64 done, qint64 total);
    // An image was counted as not scanned for a reason other than a missing position.
    void imageNotScanned(const QString& imagePath, const QString& reason);
    // Kept images written so far in the store's transaction, of how many.
    void storing(qint64 stored, qint64 total);
    // The summary names the skipped images too; other messages carry none.
    void messageRequested(const QString& text, MessageTone tone, const QList<SkippedImage>& skipped);
    // A successful run ended: the form empties its name field.
    void nameFieldCleared();

private:
    void notScanned(const QString& imagePath, const QString& reason);
    void skipped(const QString& imagePath, const QString& reason);
    void storedOne(qint64 stored, qint64 total);
    Places removalPlaces() const;
    static QString storeFolder();

    QPointer<MainController> m_controller;
    LocalDbServices m_store;
    std::chrono::milliseconds m_requestTimeLimit = defaultRequestTimeLimit;
    std::optional<qint64> m_annotatedFileLimitOverride;
    qint64 m_annotatedFileLimit = defaultAnnotatedFileLimit;
    qint64 m_imagePixelLimit = 0;
    qint64 m_totalImagesToScan = 0;
    qint64 m_totalFailedImageScans = 0;
    qint64 m_totalCleanImageScans = 0;
    bool m_isDiagnosing = false;
    qint64 m_imagesInRun = 0;
    QElapsedTimer m_runClock;
    std::optional<std::pair<qint64, qint64>> m_storing;
    // Where the current run may delete annotated folders.
    QString m_serviceFolder;
    std::optional<QString> m_serviceFolderOverride;
    std::optional<QString> m_tempFolderOverride;
    QStringList m_runSources;
    // The source of each kept image, in the order they are stored.
    QStringList m_keptSources;
    QList<QList<Detection>> m_keptDetections;
    // The camera of each kept image, where its metadata gives one.
    QList<std::optional<CameraFrame>> m_keptFrames;
    TreeSettings::Values m_treeSettings;
    // When the request of each kept image was sent.
    QList<QDateTime> m_keptRequestStarts;
    QList<SkippedImage> m_skipped;
    std::optional<CheckedClasses> m_runClasses;
    bool m_leftCopies = false;
};
