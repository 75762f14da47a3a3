/*
 * Turns a click into one export run, written as a single coroutine: it reads the selected scan,
 * asks for a path and file type, asks again when that path is taken, runs the export and reports
 * how it ended. The event loop keeps running during each co_await, so the button may be destroyed
 * meanwhile; a QPointer to it is tested after each wait before a member is touched. The exporting
 * flag locks the button from the path check until the outcome is known.
 */
#include "Pages/scan_export/ScanExportButton.h"

#include "Controllers/MainController.h"
#include "Utils/export/ScanExport.h"
#include "controls/snackbars.h"
#include "platform/app/SaveFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

ScanExportButton::ScanExportButton(MainController& controller, QWidget* parent)
    : QPushButton(QStringLiteral("Export"), parent), m_controller(controller) {
    setObjectName(QStringLiteral("scanExportButton"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Save this scan as GeoJSON, CSV, KML or a PDF report"));
    connect(this, &QPushButton::clicked, this, [this] { startExport(); });
}

// "Plot 3: north/south" becomes "Plot 3_ north_south". A name of nothing but spaces is empty after
// trimming and becomes "scan", so the suggestion never starts at the suffix.
QString ScanExportButton::fileNameFor(const QString& scanName) {
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    QString name = scanName.trimmed();
    name.replace(unsafe, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("scan") : name;
}

// The position in this list is the key: startExport() hands the filters to the dialog in this
// order and uses the returned index to look up the choice.
QList<ScanExportButton::Choice> ScanExportButton::choices() {
    QList<Choice> offered;
    for (ExportFormat format : allExportFormats()) {
        if (format == ExportFormat::Csv) {
            offered.append(
                {format, true, QStringLiteral("CSV for spreadsheets, with byte order mark (*.csv)")});
            offered.append({format, false, QStringLiteral("CSV without byte order mark (*.csv)")});
        } else {
            offered.append({format, false, exportFormatFilter(format)});
        }
    }
    return offered;
}

void ScanExportButton::setExporting(bool exporting) {
    m_exporting = exporting;
    setEnabled(!exporting);
    setText(exporting ? QStringLiteral("Exporting…") : QStringLiteral("Export"));
}

QCoro::Task<> ScanExportButton::startExport() {
    if (m_exporting) {
        co_return;
    }
    QPointer<ScanExportButton> self(this);
    // A copy, so that selecting another scan while the dialogs are open does not change what is
    // exported.
    const History scan = m_controller.appState().selectedHistory;
    if (!scan.id) {
        showSimpleSnackBar(window(), QStringLiteral("There is no stored scan to export"),
                           {SnackBarColors::red, 3});
        co_return;
    }
    const QList<Choice> offered = choices();
    QStringList filters;
    for (const Choice& offer : offered) {
        filters.append(offer.filter);
    }
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(fileNameFor(scan.scanName) + QStringLiteral(".geojson"));
    auto asking = SaveFileDialog::instance().saveFile(window(), suggested, filters);
    const std::optional<SaveFileDialog::Choice> choice = co_await asking;
    if (!self || !choice) {
        co_return;
    }
    // An index outside the list falls back to the first choice offered.
    const Choice chosen = offered.value(choice->filterIndex, offered.first());
    const ExportFormat format = chosen.format;
    QString path = choice->path;
    // "plot" gets a dot and the format's suffix, while "plot.txt" stays as typed. This comes
    // before the existence check, which must test the path that is really written.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + exportFormatSuffix(format);
    }

    setExporting(true);
    // Asked on the thread pool, since a slow drive would otherwise hold up the user interface.
    const bool exists = co_await QtConcurrent::run([path] { return QFileInfo::exists(path); });
    if (!self) {
        co_return;
    }
    if (exists) {
        auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Replace file?"),
                                         QStringLiteral("%1 already exists.").arg(QFileInfo(path).fileName()),
                                         QMessageBox::NoButton, window());
        question->setInformativeText(QStringLiteral("Replacing it overwrites what it holds."));
        QPushButton* replace = question->addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
        question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        question->setWindowModality(Qt::WindowModal);
        m_replaceQuestion = question;
        auto answered = qCoro(question, &QMessageBox::finished);
        // open() returns at once; the coroutine then waits for the answer without blocking the
        // event loop.
        question->open();
        co_await answered;
        // Deleted here, not on close: the queued answer must find it still there.
        const bool replacing = question->clickedButton() == replace;
        question->deleteLater();
        if (!self) {
            co_return;
        }
        if (!replacing) {
            setExporting(false);
            co_return;
        }
    }

    // The export owns itself: it finishes even when this screen goes away first.
    ScanExport exporting;
    // With the button as context the connection ends when it is destroyed, while the export held
    // in the coroutine's frame goes on.
    connect(&exporting, &ScanExport::progressChanged, this, [this](qint64 done, qint64 total) {
        // A total of zero would divide by zero. Whole-number division rounds down: 3 of 8 shows
        // 37%.
        if (total > 0) {
            setText(QStringLiteral("Exporting %1%").arg(done * 100 / total));
        }
    });
    bool succeeded = false;
    QString message;
    try {
        // Here exists is true only after the user agreed to the replacement.
        auto running =
            exporting.run(ScanExportRequest{*scan.id, format, path, exists, chosen.csvByteOrderMark});
        const ScanExportResult result = co_await running;
        succeeded = true;
        message = QStringLiteral("Exported %1 images to %2")
                      .arg(result.images)
                      .arg(QDir::toNativeSeparators(result.path));
    } catch (const AppError& error) {
        message = error.message();
    } catch (const std::exception& error) {
        message = QString::fromLocal8Bit(error.what());
    }
    if (!self) {
        co_return;
    }
    // Reached after success and failure alike; it also puts "Export" back in place of the last
    // percentage.
    setExporting(false);
    showSimpleSnackBar(window(), message, {succeeded ? SnackBarColors::green : SnackBarColors::red, 4});
    Q_EMIT exportFinished(succeeded, message);
}
