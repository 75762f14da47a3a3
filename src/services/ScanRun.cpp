/*
 * Runs a scan: sends each selected image to the AI service, keeps those with a position, a
 * condition and a usable annotated copy, and stores them as one history. doScan() first tries a
 * write to the store, then reads the settings, goes through the images and hands the kept ones to
 * saveScanBoundingBoxImagesInDb(), which writes them in one transaction and then removes the
 * service's copies. The lists of kept images run in parallel, one entry per image. The object may
 * be destroyed during an await or by a slot, which is what the QPointer checks are for.
 */
#include "services/ScanRun.h"

#include "Controllers/MainController.h"
#include "Utils/AppError.h"
#include "Utils/condition_elements.h"
#include "entities/Image.h"
#include "platform/core/FolderBirth.h"
#include "services/AIServiceSettings.h"
#include "services/BoundedFileRead.h"
#include "services/DatabaseError.h"
#include "services/DiagnosisAnswer.h"
#include "services/FindingsStore.h"
#include "services/HttpError.h"
#include "services/ImageSendCheck.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/StoreFailure.h"
#include "services/StoreSession.h"
#include "services/TreeStore.h"
#include "services/ai_service_health.h"
#include "services/ai_services.h"
#include "trees/CameraMetadata.h"
#include "trees/tree_merge.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcScanRun, "verdalis.scanrun")

const QString ScanRun::noPositionReason = QStringLiteral("no GPS position");
const QString ScanRun::noConditionReason = QStringLiteral("no condition found");
const QString ScanRun::unreadableReason = QStringLiteral("not an image the service could read");
const QString ScanRun::metadataUnreadableReason = QStringLiteral("its metadata could not be read");
const QString ScanRun::unreadablePositionReason = QStringLiteral("unreadable GPS position");
const QString ScanRun::annotatedUnreadableReason = QStringLiteral("the annotated copy could not be read");
// The shift turns bytes into MiB: 8388608 >> 20 is 8.
const QString ScanRun::answerTooLargeReason =
    QStringLiteral("the AI service's answer is longer than %1 MiB").arg(ScanRun::longestAnswer >> 20);

const QString ScanRun::leftCopiesNotice =
    QStringLiteral("Annotated copies were left where the AI service put them");

namespace {

constexpr std::chrono::milliseconds kLongestHealthRequest{5000};

const QString kFailureMessage =
    QStringLiteral("Scan failed due to inability to reach AI service. Restart the application and try again");

// Why the service's answer is no diagnosis: in its own words when it gave a reason.
QString refusalReason(const DiagnosisAnswer& answer) {
    // The service's own words are put in brackets after the general reason; without them the
    // answer's problem() is the reason.
    if (const std::optional<QString> error = answer.serviceError()) {
        return QStringLiteral("%1 (%2)").arg(ScanRun::unreadableReason, *error);
    }
    return answer.problem();
}

// Thrown inside a write transaction to roll it back on purpose.
struct RollBack {};

// The added slash keeps "/data/ab" from counting as inside "/data/a", and the root itself does not
// count. Only text is compared, so both paths should be canonical. An empty root contains nothing.
bool isStrictlyInside(const QString& path, const QString& root) {
    return !root.isEmpty() &&
           path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// The root is tested for emptiness here as well, since two empty paths would otherwise be equal.
bool isSameOrInside(const QString& path, const QString& root) {
    return !root.isEmpty() && (path == root || isStrictlyInside(path, root));
}

// Gives an empty text for a path that does not exist, which the two functions above then treat as
// a root that contains nothing.
QString canonical(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// What one kept image brings to the store's transaction.
struct KeptImage {
    // Already passed through getDeviceSpecificPath().
    QString annotatedPath;
    // Taken just before the image was sent; the deletion compares the age of the copy's folder
    // with it.
    QDateTime requestStart;
    ImagePosition position;
    ConditionCounts counts;
    QString date;
    QList<Detection> detections;
    std::optional<CameraFrame> frame;
};

// Carries results out of the transaction. The numbers in both lists are positions in the list of
// kept images; a finished pass over that list puts each image in exactly one of them.
struct StoreOutcome {
    History history;
    QList<qsizetype> stored;
    QList<std::pair<qsizetype, QString>> unreadable;
};

} // namespace

ScanRun::ScanRun(MainController& controller, QObject* parent) : QObject(parent), m_controller(&controller) {}

ScanRun::~ScanRun() = default;

// Gives the controller's one run and creates it on the first call. The controller becomes the
// parent and so deletes it. The object name is what the next call finds it by; without it a second
// run would be created.
ScanRun& ScanRun::of(MainController& controller) {
    const QString name = QStringLiteral("scanRun");
    if (auto* run = controller.findChild<ScanRun*>(name, Qt::FindDirectChildrenOnly)) {
        return *run;
    }
    auto* run = new ScanRun(controller, &controller);
    run->setObjectName(name);
    return *run;
}

std::optional<std::chrono::milliseconds> ScanRun::estimatedTimeRemaining() const {
    const qint64 done = imagesDone();
    // Two finished images are asked for before an estimate is given, which also keeps the division
    // below from dividing by zero.
    if (!m_isDiagnosing || done < 2 || !m_runClock.isValid()) {
        return std::nullopt;
    }
    // The average time per finished image times the images still to go: 60 s with 3 done and 7
    // left gives 60000 * 7 / 3 = 140000 ms.
    return std::chrono::milliseconds(m_runClock.elapsed() * m_totalImagesToScan / done);
}

double ScanRun::progressPercent(qint64 selectedCount, qint64 totalImagesToScan) {
    if (selectedCount <= 0) {
        return 0.0;
    }
    // The second argument is what is still left, not the size of the run: 10 selected with 7 left
    // gives 30.
    return static_cast<double>(selectedCount - totalImagesToScan) / static_cast<double>(selectedCount) *
           100.0;
}

bool ScanRun::isAllReadyForScan(const MainController& controller) {
    // Stricter than checkReadyAndDoScan(), which does not ask whether the service is online; there
    // an unreachable service shows up as a failed run.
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
                                MessageTone::Default, {});
        return;
    }
    // The task is dropped on purpose: a QCoro task starts at once and goes on without its handle,
    // and doScan() reports its failures by signal.
    doScan();
}

void ScanRun::skipped(const QString& imagePath, const QString& reason) {
    m_skipped.append(SkippedImage{imagePath, reason});
}

// Logs, lists, announces and counts an image that could not be scanned. Both signals sent on the
// way may destroy this object, so a caller must check that it still exists before going on.
void ScanRun::notScanned(const QString& imagePath, const QString& reason) {
    qCWarning(lcScanRun).noquote() << "not scanned:" << imagePath << "-" << reason;
    skipped(imagePath, reason);
    QPointer<ScanRun> self(this);
    Q_EMIT imageNotScanned(imagePath, reason);
    if (self) {
        addToTotalFailedImageScans();
    }
}

// Completes with the history of a finished run, which has no id when no image was stored. It gives
// nothing when a run is already going, when the run failed, or when this object was destroyed
// before the end.
QCoro::Task<std::optional<History>> ScanRun::doScan() {
    QPointer<ScanRun> self(this);
    if (!m_controller || m_isDiagnosing) {
        co_return std::nullopt;
    }
    // A copy, since the selection can change while the run waits.
    const QStringList images = *m_controller->selectedFilesList();
    m_imagesInRun = images.size();
    m_leftCopies = false;
    m_storing.reset();
    m_skipped.clear();
    m_runClasses.reset();
    setTotalImagesToScan(images.size());
    // Set before the first await, so that a second call made while this one waits is turned away
    // above.
    setDiagnosingTrue();
    m_runClock.start();
    Q_EMIT progressChanged();

    // Before any image is sent: a store that cannot take a write would lose the service's whole work.
    QString storeProblem;
    try {
        const std::shared_ptr<ObjectStore> db = co_await m_store.openDB();
        co_await db->write([](StoreSession& session) {
            session.connection().exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS verdalis_write_check(x INTEGER)"));
            session.connection().exec(QStringLiteral("INSERT INTO verdalis_write_check VALUES (1)"));
            // The exception makes the store roll back, which undoes both the table and the row,
            // and then arrives here through the await. Reaching the empty handler below therefore
            // means that the write worked.
            throw RollBack{};
        });
    } catch (const RollBack&) {
    } catch (const std::exception& error) {
        storeProblem = StoreFailure::describe(error, storeFolder());
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (!storeProblem.isEmpty()) {
        qCWarning(lcScanRun).noquote() << "scan not started, the store cannot be written:" << storeProblem;
        setDiagnosingFalse();
        if (!self) {
            co_return std::nullopt;
        }
        Q_EMIT messageRequested(
            QStringLiteral("Scan not started: the local store cannot be written\n%1").arg(storeProblem),
            MessageTone::Failure, {});
        co_return std::nullopt;
    }

    QList<ImagePosition> positions;
    QList<ConditionCounts> counts;
    QStringList annotatedPaths;
    QStringList dates;
    QString storeFailure;
    try {
        const QUrl address = co_await AIServiceSettings::address(m_store);
        if (!self) {
            co_return std::nullopt;
        }
        // What this service can see, asked of it now: the one that answered the poll may have been another.
        const std::optional<CheckedClasses> classes = co_await classesOfService(address);
        if (!self) {
            co_return std::nullopt;
        }
        // An awaited result goes into a local first and reaches a member only after the check.
        // Assigned directly from the await, it could be written into an object that is gone.
        m_runClasses = classes;
        const QString serviceFolder =
            m_serviceFolderOverride ? *m_serviceFolderOverride : co_await AIServiceSettings::folder(m_store);
        if (!self) {
            co_return std::nullopt;
        }
        const std::optional<Settings> limitSetting =
            co_await m_store.getSettingByKey(QString(annotatedFileLimitKey));
        if (!self) {
            co_return std::nullopt;
        }
        bool limitRead = false;
        // A missing setting, one that is no whole number, and one of zero or less all lead to the
        // default.
        const qint64 limitValue = limitSetting ? limitSetting->value.toLongLong(&limitRead) : 0;
        // The setting may lower the limit, never raise it: the whole file is held in memory.
        m_annotatedFileLimit = m_annotatedFileLimitOverride  ? *m_annotatedFileLimitOverride
                               : limitRead && limitValue > 0 ? std::min(limitValue, defaultAnnotatedFileLimit)
                                                             : defaultAnnotatedFileLimit;
        const qint64 pixelLimit = co_await AIServiceSettings::imageMaxPixels(m_store);
        if (!self) {
            co_return std::nullopt;
        }
        m_imagePixelLimit = pixelLimit;
        const TreeSettings::Values treeSettings = co_await TreeSettings::read(m_store);
        if (!self) {
            co_return std::nullopt;
        }
        m_treeSettings = treeSettings;
        m_serviceFolder = serviceFolder;
        // Remembered for removalPlaces(), so that no folder holding a selected image is ever
        // deleted.
        m_runSources = images;
        // These lists must start empty together with the local ones above, or their positions
        // would no longer name the same image.
        m_keptSources.clear();
        m_keptDetections.clear();
        m_keptFrames.clear();
        m_keptRequestStarts.clear();
        for (const QString& image : images) {
            // The request carries this path and not the image's bytes, so it must not depend on a
            // working directory.
            const QString imagePath = QFileInfo(image).absoluteFilePath();
            // A frame or file too large for the service is refused here: the service never sees it.
            QFuture<QString> checking = QtConcurrent::run(
                [imagePath, pixelLimit] { return ImageSendCheck::refusal(imagePath, pixelLimit); });
            // The check runs on the thread pool and captures only values, so it can finish even if
            // this object is destroyed meanwhile.
            const QString tooLarge = co_await checking;
            if (!self) {
                co_return std::nullopt;
            }
            const QString request =
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("imagePath"), imagePath}})
                                      .toJson(QJsonDocument::Compact));
            // Only a request that gets no answer ends the run; an answer that is no diagnosis (a file
            // that is no image, say) counts the image as not scanned, and so does one too long to read.
            // Only a folder made after this moment can be the service's own for this image.
            const QDateTime requestStart = QDateTime::currentDateTimeUtc();
            QString answerText;
            bool tooLong = false;
            // An image refused above is not sent, and its answer text stays empty.
            if (tooLarge.isEmpty()) {
                try {
                    answerText = co_await postData(address, request, m_requestTimeLimit, longestAnswer);
                } catch (const HttpError& error) {
                    if (error.failure() != HttpError::Failure::TooLarge) {
                        throw;
                    }
                    tooLong = true;
                }
            }
            if (!self) {
                co_return std::nullopt;
            }
            // The annotated path of an answer too long to read is unknown: nothing is deleted for it.
            const DiagnosisAnswer diagnosis = DiagnosisAnswer::read(std::move(answerText));
            ImagePosition position;
            ImageDate date;
            // The first match wins. The size checks come first because in those two cases there is
            // no answer text, and judging the empty text would hide the real reason.
            QString problem = !tooLarge.isEmpty()       ? tooLarge
                              : tooLong                 ? answerTooLargeReason
                              : diagnosis.isDiagnosis() ? QString()
                                                        : refusalReason(diagnosis);
            if (problem.isEmpty()) {
                try {
                    // The inner handler deals only with GPS tags in a bad format. What it throws
                    // again lands in the outer handlers, which blame the metadata in general.
                    // Either way the image is dropped and the run goes on.
                    try {
                        position = co_await getCoordinatesOfImage(imagePath);
                    } catch (const AppError& error) {
                        // GPS tags that hold no position: the image is not scanned, the run goes on.
                        if (error.kind() != AppError::Kind::Format) {
                            throw;
                        }
                        qCInfo(lcScanRun).noquote() << imagePath << "-" << error.message();
                        problem = unreadablePositionReason;
                    }
                    if (problem.isEmpty()) {
                        date = co_await getDateOfImage(imagePath);
                    }
                } catch (const AppError& error) {
                    problem = QStringLiteral("%1 (%2)").arg(metadataUnreadableReason, error.message());
                } catch (const std::exception& error) {
                    problem = QStringLiteral("%1 (%2)").arg(metadataUnreadableReason,
                                                            QString::fromLocal8Bit(error.what()));
                }
            }
            if (!self) {
                co_return std::nullopt;
            }
            // Each image takes exactly one of the branches below, and each branch lowers the count
            // of images to scan once. A second call, or a missing one, would throw off the
            // progress and the time estimate.
            if (!problem.isEmpty()) {
                notScanned(image, problem);
                if (!self) {
                    co_return std::nullopt;
                }
                handleScanImageWithNoCoordinates(diagnosis.annotatedPath(), requestStart);
            } else if (position.isEmpty()) {
                // A missing position is listed and counted as a failure, but not logged or
                // announced as notScanned() does. It is tested before the conditions, so an image
                // that lacks both counts as failed and not as clean.
                skipped(image, noPositionReason);
                addToTotalFailedImageScans();
                if (!self) {
                    co_return std::nullopt;
                }
                handleScanImageWithNoCoordinates(diagnosis.annotatedPath(), requestStart);
            } else if (!diagnosis.hasConditions()) {
                skipped(image, noConditionReason);
                addToTotalCleanImageScans();
                if (!self) {
                    co_return std::nullopt;
                }
                handleScanImageWithNoCoordinates(diagnosis.annotatedPath(), requestStart);
            } else {
                // The file is read only when the scan is stored; what it is and its size are known now.
                QString unusable;
                // Checked now so that a missing or oversized copy already counts as not scanned in
                // the loop. The file can still become unreadable before it is stored, which the
                // transaction handles.
                try {
                    BoundedFileRead::check(getDeviceSpecificPath(diagnosis.annotatedPath()),
                                           m_annotatedFileLimit);
                } catch (const AppError& error) {
                    unusable = QStringLiteral("%1 (%2)").arg(annotatedUnreadableReason, error.message());
                }
                if (!unusable.isEmpty()) {
                    notScanned(image, unusable);
                    if (!self) {
                        co_return std::nullopt;
                    }
                    handleScanImageWithNoCoordinates(diagnosis.annotatedPath(), requestStart);
                } else {
                    // Where its detections lie on the ground, when its camera metadata says.
                    QFuture<CameraMetadata> reading = QtConcurrent::run([imagePath] {
                        // Camera metadata that cannot be read does not cost the image its place:
                        // it is kept with empty metadata.
                        try {
                            return CameraMetadata::ofFile(imagePath);
                        } catch (const AppError&) {
                            return CameraMetadata{};
                        }
                    });
                    const CameraMetadata camera = co_await reading;
                    if (!self) {
                        co_return std::nullopt;
                    }
                    // The eight lists filled from here on grow together, with no await or signal
                    // in between, so one index names the same image in all of them.
                    m_keptFrames.append(CameraFrame::fromMetadata(camera, m_treeSettings.groundElevationM));
                    positions.append(position);
                    counts.append(diagnosis.counts());
                    annotatedPaths.append(diagnosis.annotatedPath());
                    // An image without a date is stored with "NA".
                    dates.append(date.value(QStringLiteral("date"), QStringLiteral("NA")));
                    m_keptSources.append(image);
                    m_keptDetections.append(diagnosis.detections());
                    m_keptRequestStarts.append(requestStart);
                    reduceTotalImagesToScan();
                }
            }
            if (!self) {
                co_return std::nullopt;
            }
            Q_EMIT imageHandled(image, imagesDone(), m_imagesInRun);
            if (!self) {
                co_return std::nullopt;
            }
            Q_EMIT progressChanged();
            if (!self) {
                co_return std::nullopt;
            }
        }
        const History history =
            co_await saveScanBoundingBoxImagesInDb(positions, annotatedPaths, counts, dates);
        if (!self) {
            co_return std::nullopt;
        }
        setDiagnosingFalse();
        // The summary must come before the cleanup, which sets the counters it shows back to zero.
        if (self) {
            checkAndShowTotalFailedScansSnackbar();
        }
        if (self) {
            cleanupAndRouteToHistory(history);
        }
        co_return history;
    } catch (const DatabaseError& error) {
        qCWarning(lcScanRun).noquote() << "scan failed:" << error.message();
        // Nothing to do with the service: the second line tells what it was.
        storeFailure = StoreFailure::describe(error, storeFolder());
    } catch (const AppError& error) {
        qCWarning(lcScanRun).noquote() << "scan failed:" << error.message();
    } catch (const std::exception& error) {
        qCWarning(lcScanRun).noquote() << "scan failed:" << error.what();
    }
    if (!self) {
        co_return std::nullopt;
    }
    m_storing.reset();
    setDiagnosingFalse();
    if (!self) {
        co_return std::nullopt;
    }
    Q_EMIT messageRequested(storeFailure.isEmpty() ? kFailureMessage
                                                   : kFailureMessage + QLatin1Char('\n') + storeFailure,
                            MessageTone::Failure, {});
    if (!self) {
        co_return std::nullopt;
    }
    // The counters are cleared at the end of a run, here and in cleanupAndRouteToHistory(), and
    // not at the start of the next. The scan name and the selection are left alone, so the user
    // can try again.
    m_totalFailedImageScans = 0;
    m_totalCleanImageScans = 0;
    Q_EMIT changed();
    co_return std::nullopt;
}

void ScanRun::storedOne(qint64 stored, qint64 total) {
    // Reports are queued and can arrive after the storing has ended; those are dropped.
    if (!m_storing) {
        return;
    }
    m_storing = std::pair{stored, total};
    QPointer<ScanRun> self(this);
    Q_EMIT storing(stored, total);
    if (self) {
        Q_EMIT progressChanged();
    }
}

// Stores the kept images as one history and returns it. The arguments are references and are read
// only before the first await. Errors of the store go on to doScan(), in which case the annotated
// copies stay on disk.
QCoro::Task<History> ScanRun::saveScanBoundingBoxImagesInDb(const QList<ImagePosition>& positions,
                                                            const QStringList& annotatedPaths,
                                                            const QList<ConditionCounts>& counts,
                                                            const QStringList& imageDates) {
    QPointer<ScanRun> self(this);
    QList<KeptImage> kept;
    for (qsizetype i = 0; i < annotatedPaths.size(); ++i) {
        // The number of annotated paths decides how many images there are; value() fills in a
        // default should another list be shorter.
        kept.append(KeptImage{getDeviceSpecificPath(annotatedPaths.at(i)), m_keptRequestStarts.value(i),
                              positions.value(i), counts.value(i), imageDates.value(i, QStringLiteral("NA")),
                              m_keptDetections.value(i), m_keptFrames.value(i)});
    }
    // Holds the name and zero totals. It is returned as it is when nothing gets stored.
    History unsaved(m_controller ? m_controller->appState().newScanName : QString(), 0, 0, 0, 0);
    if (kept.isEmpty()) {
        co_return unsaved;
    }

    const qint64 total = kept.size();
    // A value here marks the storing phase; storedOne() ignores reports without it, so it must be
    // set before the job is queued.
    m_storing = std::pair<qint64, qint64>{0, total};
    Q_EMIT storing(0, total);
    if (!self) {
        co_return unsaved;
    }
    Q_EMIT progressChanged();
    if (!self) {
        co_return unsaved;
    }
    // Copied out of the members because the job runs on the store's thread, where this object must
    // not be touched and may no longer exist.
    const qint64 limit = m_annotatedFileLimit;
    const std::chrono::milliseconds readLimit = m_requestTimeLimit;
    // Runs on the store's thread; the counts reach this object on its own thread, if it still exists.
    const auto report = [self](qint64 stored, qint64 of) {
        // Posted to the application object because this one may be gone by then; the pointer is
        // looked at only once the call has arrived there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, stored, of] {
                if (self) {
                    self->storedOne(stored, of);
                }
            },
            Qt::QueuedConnection);
    };

    // Filled on the store's thread; read here once the transaction has ended either way.
    const auto outcome = std::make_shared<StoreOutcome>(StoreOutcome{unsaved, {}, {}});
    try {
        const std::shared_ptr<ObjectStore> db = co_await m_store.openDB();
        // One write transaction for the scan and all its images: a kill at any moment leaves it whole or
        // absent. The bytes are read here, one file at a time, so that only one image is held at once.
        const std::optional<CheckedClasses> classes = m_runClasses;
        const double radius = m_treeSettings.radiusM;
        co_await db->write([kept, limit, readLimit, report, outcome, classes, radius](StoreSession& session) {
            // Works on a copy, so that a rolled-back transaction leaves the outcome without an id
            // that no longer exists.
            History history = outcome->history;
            // Stored first to get the id that the images and classes below refer to; the totals
            // follow once the images are read.
            history.id = session.put(history);
            // When the classes are not known, none are recorded.
            if (classes) {
                FindingsStore::putCheckedClasses(session, *history.id, *classes);
            }
            QList<ConditionCounts> storedCounts;
            QList<ImageFindings> findings;
            for (qsizetype i = 0; i < kept.size(); ++i) {
                const KeptImage& image = kept.at(i);
                QByteArray bytes;
                try {
                    // Each file gets its own deadline. The read holds up the store's thread, so
                    // this also bounds how long other work waits behind one file.
                    bytes = BoundedFileRead::read(image.annotatedPath, limit, QDeadlineTimer(readLimit));
                } catch (const AppError& error) {
                    // One unreadable copy does not end the scan. It is still reported, so the
                    // progress reaches the total: of three images with a bad second one, the
                    // reports are 1, 2, 3 and the stored positions 0 and 2.
                    outcome->unreadable.append({i, error.message()});
                    report(i + 1, kept.size());
                    continue;
                }
                const ConditionCounts& c = image.counts;
                // The three flags tell whether a class was found at all: a pestCount of 2 gives
                // true, 0 gives false.
                const qint64 imageId = session.put(Image(
                    c.value(QStringLiteral("conditionsCount")), *history.id, image.date,
                    c.value(QStringLiteral("abioticCount")) >= 1,
                    c.value(QStringLiteral("diseasedCount")) >= 1, c.value(QStringLiteral("pestCount")) >= 1,
                    image.position.value(QStringLiteral("lat")), image.position.value(QStringLiteral("long")),
                    bytes));
                FindingsStore::putDetections(session, imageId, image.detections);
                findings.append(ImageFindings{imageId, image.frame, image.detections});
                storedCounts.append(c);
                outcome->stored.append(i);
                report(i + 1, kept.size());
            }
            // Takes back the history and the classes written above; otherwise an empty scan would
            // remain.
            if (outcome->stored.isEmpty()) {
                throw RollBack{};
            }
            // Added up over the stored images only, so an unreadable copy does not add conditions
            // that no stored image shows.
            const ConditionCounts totals = getTotalConditionCounts(storedCounts);
            history.totalConditionsCount = totals.value(QStringLiteral("conditionsCount"));
            history.totalAbiotic = totals.value(QStringLiteral("abioticCount"));
            history.totalDiseased = totals.value(QStringLiteral("diseasedCount"));
            history.totalPest = totals.value(QStringLiteral("pestCount"));
            session.put(history);
            // Must follow the loop: merging works across all the images, and each finding needs
            // the id its image got when stored.
            TreeStore::put(session, *history.id, tree_merge::placeAndMerge(findings, radius));
            // Handed out last, when nothing before it has failed.
            outcome->history = history;
        });
    } catch (const RollBack&) {
        // No annotated file could be read: nothing is stored, as when no image was kept.
    }
    if (!self) {
        co_return outcome->history;
    }
    m_storing.reset();
    // These images had passed the loop in doScan() and were taken off the count of images to scan
    // there, so here only the failure is added.
    for (const auto& [index, reason] : outcome->unreadable) {
        notScanned(m_keptSources.value(index, kept.at(index).annotatedPath),
                   QStringLiteral("%1 (%2)").arg(annotatedUnreadableReason, reason));
        if (!self) {
            co_return outcome->history;
        }
    }
    // Only after the transaction has ended: until then the copy is the only place that holds the
    // annotated image. Copies that could not be read are tried too.
    for (const KeptImage& image : kept) {
        deleteScanImageAt(image.annotatedPath, image.requestStart);
    }
    Q_EMIT progressChanged();
    co_return outcome->history;
}

QCoro::Task<std::optional<CheckedClasses>> ScanRun::classesOfService(QUrl address) {
    try {
        // A failed question does not end the run; if the service is down, the first image sent to
        // it will show that.
        const QString body = co_await getData(address, kLongestHealthRequest);
        co_return parseHealthAnswer(body).classes;
    } catch (const AppError&) {
        // Unknown, as for a service that does not say: all three, as before.
        co_return std::nullopt;
    }
}

// Serves each image that doScan() drops, whatever the reason, and not only those without a
// position. An empty path means there is no copy to remove, but the image still counts as done.
void ScanRun::handleScanImageWithNoCoordinates(const QString& annotatedPath, const QDateTime& requestStart) {
    if (!annotatedPath.isEmpty()) {
        deleteScanImageAt(getDeviceSpecificPath(annotatedPath), requestStart);
    }
    reduceTotalImagesToScan();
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
    QStringList lines;
    // Images dropped for having no conditions are told too: they would vanish without a word.
    if (m_totalFailedImageScans > 0 || m_totalCleanImageScans > 0) {
        lines.append(summaryText(m_totalFailedImageScans, m_totalCleanImageScans));
    }
    if (m_leftCopies) {
        lines.append(leftCopiesNotice);
    }
    if (!lines.isEmpty()) {
        // The list holds the images without a condition as well as the failed ones, each with its
        // reason. A run with nothing to tell sends no message.
        Q_EMIT messageRequested(lines.join(QLatin1Char('\n')), MessageTone::Default, m_skipped);
    }
}

// Follows a run that came to its end, even one that stored nothing: clears the form and the
// selection, then shows the history. A failed run does not come here.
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

// Decides whether the copy and its folder may be deleted. Each test can only refuse, and a path
// has to pass them all; whatever cannot be determined counts as a refusal, since a copy left
// behind costs less than a lost file.
bool ScanRun::isRemovableAnnotation(const QString& annotatedPath, const Places& places,
                                    const QDateTime& requestStart) {
    // A relative path would depend on the working directory.
    if (annotatedPath.isEmpty() || !QDir::isAbsolutePath(annotatedPath)) {
        return false;
    }
    const QFileInfo file(annotatedPath);
    // isFile() is false for FIFOs, sockets and devices; a link is refused even when it names a file.
    if (file.isSymLink() || !file.isFile()) {
        return false;
    }
    // Links in the path are resolved here, so the comparisons below see where the folder really
    // is.
    const QString folder = canonical(file.absolutePath());
    if (folder.isEmpty()) {
        return false;
    }
    // Hidden and system entries are listed too, so the folder passes only if this file is really
    // all it holds.
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries != QStringList{file.fileName()}) {
        return false;
    }
    // Only a folder the service made for this image: one that was there before the request, whatever
    // it holds, is someone else's.
    const std::optional<QDateTime> born = FolderBirth::of(folder);
    // An unknown birth time refuses. The allowance moves the limit back a little: if it were 2 s,
    // a request sent at 12:00:10 would accept folders made from 12:00:08 on.
    if (!born || !requestStart.isValid() ||
        *born < requestStart.addMSecs(-std::chrono::milliseconds(birthAllowance).count())) {
        return false;
    }
    const QString service = canonical(places.serviceFolder);
    const QString temp = canonical(places.tempFolder);
    // The folder must lie below one of the two and may not be either. A service folder that is not
    // set is empty here and matches nothing.
    if (!isStrictlyInside(folder, service) && !isStrictlyInside(folder, temp)) {
        return false;
    }
    // Lying inside one place does not rule out being another: with the service folder "/tmp/svc",
    // that folder itself lies strictly inside "/tmp" and would have passed the test above.
    for (const QString& guarded :
         {service, temp, canonical(places.homeFolder), canonical(places.documentsFolder)}) {
        if (!guarded.isEmpty() && folder == guarded) {
            return false;
        }
    }
    // Asked the other way round: whether the program's data lies in the folder to be deleted or
    // below it.
    if (isSameOrInside(canonical(places.dataFolder), folder)) {
        return false;
    }
    // The same for the selected images: a folder that holds one, directly or further down, is
    // kept.
    for (const QString& source : places.sourceImages) {
        if (isSameOrInside(canonical(QFileInfo(source).absolutePath()), folder)) {
            return false;
        }
    }
    return true;
}

QString ScanRun::storeFolder() {
    return QFileInfo(LocalDbServices::storeFilePath()).absolutePath();
}

ScanRun::Places ScanRun::removalPlaces() const {
    // Read anew for each deletion, with the service folder and the images of the current run.
    return Places{m_serviceFolder,
                  m_tempFolderOverride ? *m_tempFolderOverride : QDir::tempPath(),
                  LocalDbServices::dataDirectory(),
                  QDir::homePath(),
                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                  m_runSources};
}

void ScanRun::deleteScanImageAt(const QString& annotatedPath, const QDateTime& requestStart) {
    // A refusal is no failure of the run; it only adds a notice to the summary at the end.
    if (!isRemovableAnnotation(annotatedPath, removalPlaces(), requestStart)) {
        qCInfo(lcScanRun).noquote() << "annotated copy left where the AI service put it:" << annotatedPath;
        m_leftCopies = true;
        return;
    }
    // Not awaited: a deletion that fails neither ends nor delays the run. The file, then its folder,
    // which must then be empty: whatever appeared there meanwhile stays.
    const QFileInfo file(annotatedPath);
    const QString target = file.canonicalFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    // The folder is tried only once the file is gone, and rmdir() removes nothing but an empty
    // folder. The task holds its own copies of both paths and does not use this object.
    QFuture<bool> removal =
        QtConcurrent::run([target, folder] { return QFile::remove(target) && QDir().rmdir(folder); });
    Q_UNUSED(removal);
}
