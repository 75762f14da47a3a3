#include "services/ScanRun.h"

#include "Controllers/MainController.h"
#include "Utils/AppError.h"
#include "entities/ScanImageItem.h"
#include "services/AIServiceSettings.h"
#include "services/ai_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcScanRun, "verdalis.scanrun")

namespace {

const QString kFailureMessage =
    QStringLiteral("Scan failed due to inability to reach AI service. Restart the application and try again");

struct Diagnosis {
    QJsonArray conditions;
    QString annotatedPath;
};

Diagnosis parseDiagnosis(const QString& answer) {
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    const QJsonValue conditionsText = document.object().value(QLatin1String("conditions"));
    const QJsonValue annotatedPath = document.object().value(QLatin1String("imagePath"));
    if (!document.isObject() || !conditionsText.isString() || !annotatedPath.isString()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("The AI service's answer is not a diagnosis"));
    }
    const QJsonDocument conditions = QJsonDocument::fromJson(conditionsText.toString().toUtf8());
    if (!conditions.isArray()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("The AI service's conditions are not a list"));
    }
    return Diagnosis{conditions.array(), annotatedPath.toString()};
}

QCoro::Task<QByteArray> readWholeFile(QString path) {
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run([path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    });
    const std::optional<QByteArray> bytes = co_await reading;
    if (!bytes) {
        throw AppError(AppError::Kind::Io, QStringLiteral("Cannot read the annotated image %1").arg(path));
    }
    co_return *bytes;
}

bool isStrictlyInside(const QString& path, const QString& root) {
    return !root.isEmpty() &&
           path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

bool isSameOrInside(const QString& path, const QString& root) {
    return path == root || isStrictlyInside(path, root);
}

QString canonical(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

} // namespace

ScanRun::ScanRun(MainController& controller, QObject* parent) : QObject(parent), m_controller(&controller) {}

ScanRun::~ScanRun() = default;

std::optional<std::chrono::milliseconds> ScanRun::estimatedTimeRemaining() const {
    const qint64 done = imagesDone();
    if (!m_isDiagnosing || done < 2 || !m_runClock.isValid()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(m_runClock.elapsed() * m_totalImagesToScan / done);
}

double ScanRun::progressPercent(qint64 selectedCount, qint64 totalImagesToScan) {
    if (selectedCount <= 0) {
        return 0.0;
    }
    return static_cast<double>(selectedCount - totalImagesToScan) / static_cast<double>(selectedCount) *
           100.0;
}

bool ScanRun::isAllReadyForScan(const MainController& controller) {
    return controller.appState().isAIServiceOnline() && !controller.appState().newScanName.isEmpty() &&
           !controller.selectedFilesList()->isEmpty();
}

void ScanRun::checkReadyAndDoScan() {
    if (!m_controller || m_isDiagnosing) {
        return;
    }
    // The button names images too: a run over no images would store nothing and still leave the form.
    if (m_controller->appState().newScanName.isEmpty() || m_controller->selectedFilesList()->isEmpty()) {
        Q_EMIT messageRequested(QStringLiteral("Scan name and/or image(s) cannot be empty"),
                                MessageTone::Default);
        return;
    }
    doScan();
}

QCoro::Task<std::optional<History>> ScanRun::doScan() {
    QPointer<ScanRun> self(this);
    if (!m_controller || m_isDiagnosing) {
        co_return std::nullopt;
    }
    const QStringList images = *m_controller->selectedFilesList();
    m_imagesInRun = images.size();
    setTotalImagesToScan(images.size());
    setDiagnosingTrue();
    m_runClock.start();
    Q_EMIT progressChanged();

    QString runDate = QStringLiteral("NA");
    QList<ImagePosition> positions;
    QList<ConditionCounts> counts;
    QStringList annotatedPaths;
    try {
        const QUrl address = co_await AIServiceSettings::address(m_store);
        const QString serviceFolder =
            m_serviceFolderOverride ? *m_serviceFolderOverride : co_await AIServiceSettings::folder(m_store);
        if (!self) {
            co_return std::nullopt;
        }
        m_serviceFolder = serviceFolder;
        m_runSources = images;
        for (const QString& image : images) {
            const QString imagePath = QFileInfo(image).absoluteFilePath();
            const QString request =
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("imagePath"), imagePath}})
                                      .toJson(QJsonDocument::Compact));
            const QString answer = co_await postData(address, request, m_requestTimeLimit);
            if (!self) {
                co_return std::nullopt;
            }
            const Diagnosis diagnosis = parseDiagnosis(answer);
            const ImagePosition position = co_await getCoordinatesOfImage(imagePath);
            const ImageDate date = co_await getDateOfImage(imagePath);
            if (!self) {
                co_return std::nullopt;
            }
            runDate = date.value(QStringLiteral("date"), QStringLiteral("NA"));
            if (position.isEmpty()) {
                addToTotalFailedImageScans();
                handleScanImageWithNoCoordinates(diagnosis.annotatedPath);
            } else if (diagnosis.conditions.isEmpty()) {
                addToTotalCleanImageScans();
                handleScanImageWithNoCoordinates(diagnosis.annotatedPath);
            } else {
                positions.append(position);
                counts.append(getConditionCounts(diagnosis.conditions));
                annotatedPaths.append(diagnosis.annotatedPath);
                reduceTotalImagesToScan();
            }
            Q_EMIT imageHandled(image, imagesDone(), m_imagesInRun);
            Q_EMIT progressChanged();
        }
        const History history =
            co_await saveScanBoundingBoxImagesInDb(positions, annotatedPaths, counts, runDate);
        if (!self) {
            co_return std::nullopt;
        }
        setDiagnosingFalse();
        checkAndShowTotalFailedScansSnackbar();
        cleanupAndRouteToHistory(history);
        co_return history;
    } catch (const AppError& error) {
        qCWarning(lcScanRun).noquote() << "scan failed:" << error.message();
    } catch (const std::exception& error) {
        qCWarning(lcScanRun).noquote() << "scan failed:" << error.what();
    }
    if (!self) {
        co_return std::nullopt;
    }
    setDiagnosingFalse();
    Q_EMIT messageRequested(kFailureMessage, MessageTone::Failure);
    m_totalFailedImageScans = 0;
    m_totalCleanImageScans = 0;
    Q_EMIT changed();
    co_return std::nullopt;
}

QCoro::Task<History> ScanRun::saveScanBoundingBoxImagesInDb(const QList<ImagePosition>& positions,
                                                            const QStringList& annotatedPaths,
                                                            const QList<ConditionCounts>& counts,
                                                            const QString& runDate) {
    // Copies: the caller's lists need not outlive the waits below.
    const QList<ImagePosition> keptPositions = positions;
    const QStringList keptPaths = annotatedPaths;
    const QList<ConditionCounts> keptCounts = counts;
    const QString date = runDate;

    const ConditionCounts totals = getTotalConditionCounts(keptCounts);
    History history(m_controller ? m_controller->appState().newScanName : QString(),
                    totals.value(QStringLiteral("conditionsCount")),
                    totals.value(QStringLiteral("abioticCount")),
                    totals.value(QStringLiteral("diseasedCount")), totals.value(QStringLiteral("pestCount")));
    std::exception_ptr failure;
    try {
        for (qsizetype i = 0; i < keptPaths.size(); ++i) {
            const QString annotated = getDeviceSpecificPath(keptPaths.at(i));
            const QByteArray bytes = co_await readWholeFile(annotated);
            history = co_await m_store.saveScan(history);
            ScanImageItem item;
            item.historyId = *history.id;
            item.imageBytes = bytes;
            item.latCoordinates = keptPositions.at(i).value(QStringLiteral("lat"));
            item.longCoordinates = keptPositions.at(i).value(QStringLiteral("long"));
            item.conditionsCount = keptCounts.at(i).value(QStringLiteral("conditionsCount"));
            item.isAbiotic = keptCounts.at(i).value(QStringLiteral("abioticCount")) >= 1;
            item.isDiseased = keptCounts.at(i).value(QStringLiteral("diseasedCount")) >= 1;
            item.isPest = keptCounts.at(i).value(QStringLiteral("pestCount")) >= 1;
            item.imageDate = date;
            co_await m_store.saveScanImages(item);
            deleteScanImageAt(QFileInfo(annotated).absolutePath());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Take back what was stored of this scan, so the store holds it whole or not at all.
        if (history.id) {
            try {
                co_await m_store.deleteImagesForHistory(*history.id);
                co_await m_store.deleteScan(history);
            } catch (const std::exception& error) {
                qCWarning(lcScanRun).noquote()
                    << "could not remove the half-stored scan" << *history.id << ":" << error.what();
            }
        }
        std::rethrow_exception(failure);
    }
    co_return history;
}

void ScanRun::handleScanImageWithNoCoordinates(const QString& annotatedPath) {
    reduceTotalImagesToScan();
    deleteScanImageAt(QFileInfo(getDeviceSpecificPath(annotatedPath)).absolutePath());
}

void ScanRun::setTotalImagesToScan(qint64 count) {
    m_totalImagesToScan = count;
    Q_EMIT changed();
}

void ScanRun::reduceTotalImagesToScan() {
    --m_totalImagesToScan;
    Q_EMIT changed();
}

void ScanRun::addToTotalFailedImageScans() {
    ++m_totalFailedImageScans;
    Q_EMIT changed();
}

void ScanRun::addToTotalCleanImageScans() {
    ++m_totalCleanImageScans;
    Q_EMIT changed();
}

void ScanRun::setDiagnosingTrue() {
    m_isDiagnosing = true;
    Q_EMIT changed();
}

void ScanRun::setDiagnosingFalse() {
    m_isDiagnosing = false;
    Q_EMIT changed();
}

QString ScanRun::summaryText(qint64 failed, qint64 clean) {
    return QStringLiteral("%1 Not Scanned, %2 Scanned With No Conditions").arg(failed).arg(clean);
}

void ScanRun::checkAndShowTotalFailedScansSnackbar() {
    if (m_totalFailedImageScans > 0) {
        Q_EMIT messageRequested(summaryText(m_totalFailedImageScans, m_totalCleanImageScans),
                                MessageTone::Default);
    }
}

void ScanRun::cleanupAndRouteToHistory(const History& history) {
    m_totalFailedImageScans = 0;
    m_totalCleanImageScans = 0;
    Q_EMIT changed();
    Q_EMIT nameFieldCleared();
    if (!m_controller) {
        return;
    }
    m_controller->appState().newScanName = QString();
    m_controller->updateApplicationState();
    m_controller->updateSelectedFilesList(std::make_shared<QStringList>());
    m_controller->updateSideMenuStackIndex(1);
    m_controller->updateSelectedHistory(history);
    m_controller->updateHistoryStackIndex(1);
}

QString ScanRun::getDeviceSpecificPath(const QString& annotatedPath) {
#if defined(Q_OS_MACOS)
    return annotatedPath.startsWith(QLatin1Char('/')) ? annotatedPath.mid(1) : annotatedPath;
#else
    return annotatedPath;
#endif
}

bool ScanRun::isRemovableAnnotationFolder(const QString& folder, const QString& serviceFolder,
                                          const QString& tempFolder, const QStringList& sourceImages,
                                          const QString& dataFolder) {
    const QString target = canonical(folder);
    if (target.isEmpty()) {
        return false;
    }
    const QString service = canonical(serviceFolder);
    const QString temp = canonical(tempFolder);
    if (!isStrictlyInside(target, service) && !isStrictlyInside(target, temp)) {
        return false;
    }
    if (isSameOrInside(service, target)) {
        return false;
    }
    const QString data = canonical(dataFolder);
    if (!data.isEmpty() && isSameOrInside(data, target)) {
        return false;
    }
    for (const QString& source : sourceImages) {
        const QString image = canonical(source);
        if (!image.isEmpty() && isStrictlyInside(image, target)) {
            return false;
        }
    }
    return true;
}

void ScanRun::deleteScanImageAt(const QString& folder) {
    if (!isRemovableAnnotationFolder(folder, m_serviceFolder, QDir::tempPath(), m_runSources,
                                     LocalDbServices::dataDirectory())) {
        qCInfo(lcScanRun).noquote() << "left the annotated image folder in place:" << folder;
        return;
    }
    // Not awaited: a deletion that fails neither ends nor delays the run.
    const QString target = QFileInfo(folder).canonicalFilePath();
    QFuture<bool> removal = QtConcurrent::run([target] { return QDir(target).removeRecursively(); });
    Q_UNUSED(removal);
}
