#pragma once

#include "Utils/helpers.h"
#include "entities/History.h"
#include "services/LocalDbServices.h"
#include "services/UserMessage.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class MainController;

// A scan run: every selected image goes to the AI service, the answers meet each image's EXIF
// position and date, and the images worth keeping are stored with a new scan. The diagnosis form
// binds to it (counters, progress, messages); the command line drives it too.
class ScanRun : public QObject {
    Q_OBJECT
public:
    // A slow CPU model can take minutes on a large drone image; a request beyond this fails the run.
    static constexpr std::chrono::milliseconds defaultRequestTimeLimit{std::chrono::minutes(5)};

    explicit ScanRun(MainController& controller, QObject* parent = nullptr);
    ~ScanRun() override;

    void setRequestTimeLimit(std::chrono::milliseconds limit) { m_requestTimeLimit = limit; }
    // The service's folder when it was started elsewhere than the setting says (the command line).
    void setServiceFolderOverride(const QString& folder) { m_serviceFolderOverride = folder; }

    qint64 totalImagesToScan() const { return m_totalImagesToScan; }
    qint64 totalFailedImageScans() const { return m_totalFailedImageScans; }
    qint64 totalCleanImageScans() const { return m_totalCleanImageScans; }
    bool isDiagnosing() const { return m_isDiagnosing; }

    // Progress of the current run: images handled, of how many, and once two are handled an estimate
    // of the time left from their average.
    qint64 imagesDone() const { return m_imagesInRun - m_totalImagesToScan; }
    qint64 imagesInRun() const { return m_imagesInRun; }
    std::optional<std::chrono::milliseconds> estimatedTimeRemaining() const;
    // (n - totalImagesToScan) / n * 100 with n the number of selected images; 0 when none are.
    static double progressPercent(qint64 selectedCount, qint64 totalImagesToScan);

    // The service is online, a name is typed and at least one image is selected.
    static bool isAllReadyForScan(const MainController& controller);
    // The Scan button's action: a message when name or selection is empty, else starts the run.
    void checkReadyAndDoScan();
    // The run. Its result: the stored scan (the unsaved one when no image was kept), nothing on failure.
    QCoro::Task<std::optional<History>> doScan();
    // Stores the scan and its kept images whole or not at all.
    QCoro::Task<History> saveScanBoundingBoxImagesInDb(const QList<ImagePosition>& positions,
                                                       const QStringList& annotatedPaths,
                                                       const QList<ConditionCounts>& counts,
                                                       const QString& runDate);
    void handleScanImageWithNoCoordinates(const QString& annotatedPath);

    void setTotalImagesToScan(qint64 count);
    void reduceTotalImagesToScan();
    void addToTotalFailedImageScans();
    void addToTotalCleanImageScans();
    void setDiagnosingTrue();
    void setDiagnosingFalse();

    // The summary, shown only when images without position were dropped.
    void checkAndShowTotalFailedScansSnackbar();
    void cleanupAndRouteToHistory(const History& history);

    // On macOS the path without one leading "/"; elsewhere unchanged.
    static QString getDeviceSpecificPath(const QString& annotatedPath);
    // Deletes the annotated file's folder in the background when that is safe (see
    // isRemovableAnnotationFolder); otherwise leaves it and says so on the console.
    void deleteScanImageAt(const QString& folder);
    // A folder may go only when it lies strictly inside the service's folder or the system temporary
    // folder, and holds none of the run's source images, nor the service folder, nor the database.
    static bool isRemovableAnnotationFolder(const QString& folder, const QString& serviceFolder,
                                            const QString& tempFolder, const QStringList& sourceImages,
                                            const QString& dataFolder);

    static QString summaryText(qint64 failed, qint64 clean);

Q_SIGNALS:
    // A counter or the diagnosing flag changed; the form redraws.
    void changed();
    void progressChanged();
    // One image of the run was handled (kept or dropped).
    void imageHandled(const QString& imagePath, qint64 done, qint64 total);
    void messageRequested(const QString& text, MessageTone tone);
    // A successful run ended: the form empties its name field.
    void nameFieldCleared();

private:
    QPointer<MainController> m_controller;
    LocalDbServices m_store;
    std::chrono::milliseconds m_requestTimeLimit = defaultRequestTimeLimit;
    qint64 m_totalImagesToScan = 0;
    qint64 m_totalFailedImageScans = 0;
    qint64 m_totalCleanImageScans = 0;
    bool m_isDiagnosing = false;
    qint64 m_imagesInRun = 0;
    QElapsedTimer m_runClock;
    // Where the current run may delete annotated folders.
    QString m_serviceFolder;
    std::optional<QString> m_serviceFolderOverride;
    QStringList m_runSources;
};
