/*
 * Drives the export button of a shown history view through real mouse clicks and checks the
 * written files, the message bar and the finished signal. One stored scan, one window and one
 * output folder are set up once and shared by the tests. A scripted save dialog stands in for the
 * user: each test sets its path and filter index before clicking, and the button's coroutine gets
 * them back as the choice. Results are then read from the signal's arguments, from disk and from
 * the bar on the view.
 */
#include "Controllers/MainController.h"
#include "Pages/HistoryListTabView.h"
#include "Pages/scan_export/ScanExportButton.h"
#include "Utils/export/ExportTestSupport.h"
#include "controls/snackbars.h"
#include "peers/tile_server/TileServerProcess.h"
#include "platform/app/SaveFileDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {

// Answers the save dialog as a user would, and remembers what it was offered.
class AnsweringSaveDialog : public SaveFileDialog {
public:
    QString answerPath;
    // Zero-based index into the offered filters, so 0 is GeoJSON and 4 is the PDF report.
    int answerFilter = 0;
    QString offeredPath;
    QStringList offeredFilters;
    int asked = 0;

    QCoro::Task<std::optional<Choice>> saveFile(QWidget*, const QString& suggestedPath,
                                                const QStringList& nameFilters) override {
        ++asked;
        offeredPath = suggestedPath;
        offeredFilters = nameFilters;
        // Completes without suspending and always holds a choice, so a cancelled dialog is not
        // played here.
        co_return Choice{answerPath, answerFilter};
    }
};

// A file that is missing or cannot be opened gives the same empty array as an empty file, so
// callers compare with expected bytes.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The "Export" action beside the detail tabs, on a stored scan.
class TestScanExportButton : public QObject {
    Q_OBJECT

    AnsweringSaveDialog m_dialog;
    std::unique_ptr<TileServerProcess> m_tiles;
    std::unique_ptr<QTemporaryDir> m_out;
    std::unique_ptr<MainController> m_controller;
    // Declared after the controller it is built on, so it is also destroyed before it.
    std::unique_ptr<HistoryListTabView> m_view;

    // Null when the tab corner holds no widget or one of another type.
    ScanExportButton* button() const {
        return qobject_cast<ScanExportButton*>(m_view->tabs()->cornerWidget());
    }

    // Presses "Export" and waits until it is done; false when the export never finished.
    bool exportAndWait(QSignalSpy& finished) {
        // The spy keeps earlier emissions, so only growth beyond this count shows that the present
        // click finished an export.
        const qsizetype before = finished.size();
        QTest::mouseClick(button(), Qt::LeftButton);
        // An export that fails at once has already finished here; waiting then would outlast its message bar.
        return finished.size() > before || finished.wait(30'000);
    }

private Q_SLOTS:
    void initTestCase() {
        // The map beside the tabs loads its tiles from the local double, never from outside.
        m_tiles = std::make_unique<TileServerProcess>();
        QVERIFY(m_tiles->isRunning());
        m_tiles->serveTheMaps();
        SaveFileDialog::setInstance(&m_dialog);
        m_out = support::freshDirectory();
        m_controller = std::make_unique<MainController>();
        // The colon and slash in the name exercise the file name clean-up, and the two images give
        // the counts that the tests expect.
        const History scan = export_test::storeScan(QStringLiteral("North: block/7"),
                                                    {export_test::stored(5.65, -0.15, 1, true, false, false),
                                                     export_test::stored(5.66, -0.16, 2, false, true, true)});
        m_controller->updateSelectedHistory(scan);
        m_view = std::make_unique<HistoryListTabView>(*m_controller);
        m_view->resize(1200, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanupTestCase() {
        m_view.reset();
        // The registered dialog is a member of this object, so the pointer is cleared once the
        // view that could ask for it is gone.
        SaveFileDialog::setInstance(nullptr);
    }

    // The dialog offers every type with a safe name; the chosen filter decides the type and its suffix.
    void exportsTheChosenType() {
        QVERIFY(button());
        QCOMPARE(button()->text(), QStringLiteral("Export"));
        QVERIFY(button()->isVisible());
        m_dialog.answerPath = m_out->filePath(QStringLiteral("north"));
        m_dialog.answerFilter = 1;
        QSignalSpy finished(button(), &ScanExportButton::exportFinished);
        QVERIFY(exportAndWait(finished));
        QCOMPARE(finished.last().at(0).toBool(), true);
        // From "North: block/7" the colon and the slash each become an underscore while the space
        // stays.
        QCOMPARE(QFileInfo(m_dialog.offeredPath).fileName(), QStringLiteral("North_ block_7.geojson"));
        QCOMPARE(m_dialog.offeredFilters,
                 (QStringList{QStringLiteral("GeoJSON (*.geojson)"),
                              QStringLiteral("CSV for spreadsheets, with byte order mark (*.csv)"),
                              QStringLiteral("CSV without byte order mark (*.csv)"),
                              QStringLiteral("KML (*.kml)"), QStringLiteral("PDF report (*.pdf)")}));
        // The answer was "north" without a suffix; filter 1 adds ".csv".
        const QString written = m_out->filePath(QStringLiteral("north.csv"));
        // The window's CSV begins with the byte order mark, for spreadsheet programs.
        QVERIFY(contents(written).startsWith("\xEF\xBB\xBFscanId,scanName,imageId,latitude,longitude,"));
        // One header and two image rows, each ended by CR LF, make three.
        QCOMPARE(contents(written).count("\r\n"), 3);
        SnackBar* bar = SnackBar::current(m_view.get());
        QVERIFY(bar);
        QCOMPARE(bar->message(),
                 QStringLiteral("Exported 2 images to %1").arg(QDir::toNativeSeparators(written)));
        QCOMPARE(bar->backgroundColor(), SnackBarColors::green);
        QCOMPARE(button()->text(), QStringLiteral("Export"));
        QVERIFY(button()->isEnabled());

        // Without the mark when that is chosen.
        m_dialog.answerPath = m_out->filePath(QStringLiteral("plain"));
        m_dialog.answerFilter = 2;
        QVERIFY(exportAndWait(finished));
        QVERIFY(contents(m_out->filePath(QStringLiteral("plain.csv"))).startsWith("scanId,scanName,"));
    }

    // An existing file is replaced only after "Replace"; "Cancel" leaves it and writes nothing.
    void asksBeforeReplacing() {
        const QString path = m_out->filePath(QStringLiteral("kept.kml"));
        {
            // The inner scope closes the file, so "mine" is flushed to disk before the export
            // looks at it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine");
        }
        m_dialog.answerPath = path;
        m_dialog.answerFilter = 3;
        QSignalSpy finished(button(), &ScanExportButton::exportFinished);

        // Clicked directly, since the export now stops at a question and a wait for the finished
        // signal would run into its timeout.
        QTest::mouseClick(button(), Qt::LeftButton);
        // The question is null until it is asked, so the pointer is tested before its visibility
        // on every poll.
        QTRY_VERIFY(button()->replaceQuestion() && button()->replaceQuestion()->isVisible());
        QVERIFY(button()->replaceQuestion()->text().contains(QLatin1String("kept.kml already exists")));
        QPushButton* cancel = nullptr;
        for (QAbstractButton* candidate : button()->replaceQuestion()->buttons()) {
            if (candidate->text() == QLatin1String("Cancel")) {
                cancel = qobject_cast<QPushButton*>(candidate);
            }
        }
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(button()->isEnabled());
        // Cancelling ends the export without the finished signal, so the button becoming enabled
        // is the sign that it is over.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(contents(path), QByteArray("mine"));

        // The same path is exported again, and the earlier cancel must not keep the question from
        // returning.
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(button()->replaceQuestion() && button()->replaceQuestion()->isVisible());
        QPushButton* replace = nullptr;
        for (QAbstractButton* candidate : button()->replaceQuestion()->buttons()) {
            if (candidate->text() == QLatin1String("Replace")) {
                replace = qobject_cast<QPushButton*>(candidate);
            }
        }
        QVERIFY(replace);
        QTest::mouseClick(replace, Qt::LeftButton);
        QVERIFY(finished.wait(30'000));
        QCOMPARE(finished.last().at(0).toBool(), true);
        // The XML header in place of "mine" shows that the old content was replaced, under the
        // same name with no second suffix.
        QVERIFY(contents(path).startsWith("<?xml"));
    }

    // A target that cannot be written is said in red, and the action is ready again.
    void tellsWhyItFailed() {
        m_dialog.answerPath = m_out->filePath(QStringLiteral("no-such-folder/report.pdf"));
        m_dialog.answerFilter = 4;
        QSignalSpy finished(button(), &ScanExportButton::exportFinished);
        QVERIFY(exportAndWait(finished));
        QCOMPARE(finished.last().at(0).toBool(), false);
        // The message names the missing folder, not the report file inside it.
        const QString expected =
            QStringLiteral("The folder %1 does not exist")
                .arg(QDir::toNativeSeparators(m_out->filePath(QStringLiteral("no-such-folder"))));
        // The signal's second argument carries the reason, and the bar below must show the same
        // text.
        QCOMPARE(finished.last().at(1).toString(), expected);
        SnackBar* bar = SnackBar::current(m_view.get());
        QVERIFY(bar);
        QCOMPARE(bar->message(), expected);
        QCOMPARE(bar->backgroundColor(), SnackBarColors::red);
        QVERIFY(button()->isEnabled());
    }
};

QTEST_MAIN(TestScanExportButton)
#include "tst_scan_export_button.moc"
