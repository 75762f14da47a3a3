/*
 * Drives the Diagnose page as a user would, by typing a scan name, choosing or dropping images and
 * pressing Scan, and checks the controller's state, the widgets and the drawn pixels. Tests build
 * a small window around the page, whose runner comes from a factory; the test keeps a pointer to
 * that scripted runner and uses it to play progress, messages and success. State lives in the
 * controller and outlasts a page. Flags set directly on it reach the widgets only once
 * updateApplicationState() is called. A scripted file dialog stands in for the desktop's, except
 * in the last test, which puts the real one back.
 */
#include "Controllers/MainController.h"
#include "Layouts/DiagnoseLayout.h"
#include "Pages/diagnosis/NewDiagnoseForm.h"
#include "Pages/diagnosis/filePicker.h"
#include "Themes/app_theme.h"
#include "Themes/dark.h"
#include "Utils/RepeatingAnimation.h"
#include "controls/MenuItem.h"
#include "controls/ScanProgress.h"
#include "controls/SkippedImagesDialog.h"
#include "controls/label_contrast.h"
#include "controls/snackbars.h"
#include "controls/textAnimation.h"
#include "platform/core/LocalFileName.h"
#include "tst_new_diagnose_form_doubles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Creates an empty file, or empties one that exists. A QVERIFY2 that fails here marks the test as
// failed but returns only from this helper, so the caller still goes on.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

QList<QUrl> localUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// Allows a difference of up to 11 in each channel. For the disabled grey, 0x61 or 97, that accepts
// values from 86 to 108.
bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

// The window of a home screen in small: a menu entry beside the Diagnose page.
struct Screen {
    // Declared before the window, so it is destroyed after it: the page inside the window holds on
    // to the controller until it is gone.
    MainController controller;
    // Only watches the runner; the factory below hands the ownership over. The pointer changes
    // with each new page, so it has to be read again after showPage().
    ScriptedScanRunner* runner = nullptr;
    QWidget window;
    MenuItem* menuEntry = nullptr;
    int menuTaps = 0;
    // Owned by the window as its child. Deleting it directly also works, since a QWidget takes
    // itself out of its parent when it is destroyed.
    DiagnoseLayout* page = nullptr;

    Screen() {
        auto* row = new QHBoxLayout(&window);
        menuEntry = new MenuItem(
            u"History"_s, false, [this] { ++menuTaps; }, &window);
        menuEntry->setFixedWidth(200);
        row->addWidget(menuEntry);
        showPage();
        window.resize(1280, 720);
        window.show();
    }

    // A new Diagnose page, as when the page is chosen again.
    void showPage() {
        // On the first call, from the constructor, the pointer is still null and delete does
        // nothing. Later calls remove the old page with its form, while the controller keeps the
        // name and the selection.
        delete page;
        page = new DiagnoseLayout(
            controller,
            [this](MainController&) {
                auto created = std::make_unique<ScriptedScanRunner>();
                // The plain pointer has to be taken before the move on the next line, which leaves
                // the unique_ptr empty.
                runner = created.get();
                return std::unique_ptr<ScanRunner>(std::move(created));
            },
            &window);
        window.layout()->addWidget(page);
    }

    NewDiagnoseForm* form() const { return page->form(); }
    filePicker* picker() const { return form()->picker(); }

    // Setting the flag alone changes only the state; the update that follows is what tells the
    // form to look at it again.
    void goOnline() {
        controller.appState().markAIServiceOnline();
        controller.updateApplicationState();
    }
    // Goes past the dialog and the drop and sets the list in the controller. The paths need not
    // exist: names such as /m/a.jpg are enough for tests that only look at the form.
    void select(const QStringList& paths) {
        controller.updateSelectedFilesList(std::make_shared<QStringList>(paths));
    }
    // Returns a copy, so a comparison is not disturbed when the shared list is changed or emptied
    // afterwards.
    QStringList selection() const { return *controller.selectedFilesList(); }

    // A real drop on the image area; waits until the drop has been taken.
    void drop(const QStringList& paths) { drop(localUrls(paths)); }
    void drop(const QList<QUrl>& urls) {
        // The spy has to exist before the events are sent, because the drop may already be taken
        // inside sendEvent(). The mime data is a local too, and the wait at the end keeps it alive
        // until the picker has finished.
        QSignalSpy handled(picker(), &filePicker::dropHandled);
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint centre = picker()->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picker(), &enter);
        // In a real drag a widget that refuses the enter event is never sent the drop. Events sent
        // by hand skip that rule, so acceptance is checked here.
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picker(), &dropped);
        QVERIFY(dropped.isAccepted());
        // Taken at once when the listing is done before it is awaited, else on a later turn of the loop.
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 10000);
    }

    // A click that goes through the window as a user's would, reaching whatever lies on top there.
    void clickInWindow(QWidget* target) {
        // The click is given to the window and Qt looks for the widget at that point.
        // QTest::mouseClick() on the target itself would reach it even with a layer lying on top,
        // and the blocking could not be tested.
        const QPoint at = target->mapTo(&window, target->rect().center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

} // namespace

class TestNewDiagnoseForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Set once for the whole application, before a window is built, because several tests compare
    // drawn colours with those of the dark theme.
    void initTestCase() {
        const ThemeData dark = AppTheme::dark();
        AppTheme::apply(*qApp, dark, dark);
    }
    // The scripted dialog is a member of the test object, so the pointer stored here stays valid
    // for as long as a test runs.
    void init() { FileDialog::setInstance(&m_dialog); }
    void cleanup() {
        FileDialog::setInstance(nullptr);
        // A new script with no answer and no calls, so that one test's count and answer do not
        // reach the next.
        m_dialog = ScriptedFileDialog();
    }

    void theNameFieldSetsTheScanNameOnEveryChange() {
        Screen screen;
        QSignalSpy updates(&screen.controller, &MainController::applicationStateUpdated);
        QLineEdit* field = screen.form()->nameField();
        QTest::keyClicks(field, u"Plot 7"_s);
        QCOMPARE(screen.controller.appState().newScanName, u"Plot 7"_s);
        // "Plot 7" has six characters, the space included, and each key stroke announces the state
        // once. The Backspace below makes it seven.
        QCOMPARE(updates.count(), 6);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(screen.controller.appState().newScanName, u"Plot "_s);
        QCOMPARE(updates.count(), 7);

        // The cursor is drawn in amber.
        screen.window.activateWindow();
        // The focus counts only in an active window, which is why the window is activated first
        // and the focus is then awaited.
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        const auto amberPixels = [field] {
            // A new picture is taken on each call, so a repeated check sees the field as it is at
            // that moment and not as it was first drawn.
            const QImage image = field->grab().toImage();
            int count = 0;
            // Inside the border, which is amber too while the field has the focus.
            for (int y = 4; y < image.height() - 4; ++y) {
                for (int x = 4; x < image.width() - 4; ++x) {
                    const QColor colour = image.pixelColor(x, y);
                    count += colour.red() > 200 && colour.green() > 150 && colour.blue() < 60 ? 1 : 0;
                }
            }
            return count;
        };
        QVERIFY2(amberPixels() >= 10, qPrintable(QString::number(amberPixels())));
        field->clearFocus();
        // Retried, since the field may need a turn of the event loop to be drawn without its
        // cursor.
        QTRY_COMPARE(amberPixels(), 0);
    }

    void theNameFieldStartsEmptyEachTimeWhileTheNameIsKept() {
        Screen screen;
        screen.goOnline();
        screen.select({u"/m/a.jpg"_s});
        QTest::keyClicks(screen.form()->nameField(), u"North block"_s);
        QVERIFY(screen.form()->scanButton()->isEnabled());

        // Only the page is replaced; the controller stays. The new field therefore starts empty
        // although the controller still holds the name typed into the old one.
        screen.showPage();
        QCOMPARE(screen.form()->nameField()->text(), QString());
        QCOMPARE(screen.controller.appState().newScanName, u"North block"_s);
        // The kept name still counts for the Scan button.
        QVERIFY(screen.form()->scanButton()->isEnabled());
    }

    void theImageAreaShowsTheSelectionAndDarkensUntilTheFirstDrop() {
        QTemporaryDir dir;
        Screen screen;
        filePicker* picker = screen.picker();
        QCOMPARE(picker->text(), u"Drag and drop / select images from your computer"_s);
        // One pixel in the middle of the width, 12 below the top edge, stands for the background
        // of the area. The same spot is read again after the selection and after the drop.
        const QColor before = picker->grab().toImage().pixelColor(picker->width() / 2, 12);

        screen.select({u"/m/a.jpg"_s, u"/m/b.jpg"_s});
        QCOMPARE(picker->text(), u"2 images selected"_s);
        QVERIFY(!screen.controller.isFileDropped());
        // Setting a selection changes the text but not the background; only a drop does that.
        QCOMPARE(picker->grab().toImage().pixelColor(picker->width() / 2, 12), before);

        // None of these three files is ever created. They are still counted as images, so the drop
        // goes by their names.
        screen.drop({dir.filePath(u"c.jpg"_s), dir.filePath(u"d.jpg"_s), dir.filePath(u"e.png"_s)});
        QCOMPARE(picker->text(), u"3 images selected"_s);
        QVERIFY(screen.controller.isFileDropped());
        const QColor after = picker->grab().toImage().pixelColor(picker->width() / 2, 12);
        // The background must become lighter by more than 40 on a scale of 0 to 255: with a
        // lightness of 30 before, 71 passes and 70 does not.
        QVERIFY2(after.lightness() > before.lightness() + 40,
                 qPrintable(u"%1 then %2"_s.arg(before.name(), after.name())));
    }

    void aClickOpensTheDialogWhoseAnswerReplacesTheSelection() {
        Screen screen;
        screen.select({u"/m/old.jpg"_s});
        // Keeps the old list alive after the controller has moved on. Further down it must be
        // empty, so whoever still holds the old pointer does not go on working with images that
        // were replaced.
        auto previous = screen.controller.selectedFilesList();

        // The answer is out of alphabetical order and contains a file that is no JPEG. Both must
        // come through unchanged, because the dialog's choice is neither sorted nor filtered,
        // unlike a drop.
        m_dialog.answer = QStringList{u"/m/z.bin"_s, u"/m/a.JPG"_s};
        QSignalSpy handled(screen.picker(), &filePicker::dialogHandled);
        QTest::mouseClick(screen.picker(), Qt::LeftButton);
        // The dialog's answer is awaited, so it may be handled only on a later turn of the event
        // loop; the signal says when it has been dealt with.
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(m_dialog.calls, 1);
        QCOMPARE(m_dialog.parent.data(), &screen.window);
        // JPEG offered first, any file one choice away.
        QCOMPARE(m_dialog.filters, QStringList({u"Images (*.jpg *.jpeg)"_s, u"All files (*)"_s}));
        // In the dialog's order; the previous selection is replaced, not added to.
        QCOMPARE(screen.selection(), QStringList({u"/m/z.bin"_s, u"/m/a.JPG"_s}));
        QVERIFY(previous->isEmpty());
        QCOMPARE(screen.form()->imagesUploadedText(), u"2 images uploaded"_s);
        QVERIFY(!screen.controller.isFileDropped());

        // No answer at all stands for a cancelled dialog. The signal still comes, so the test can
        // wait for it, but the selection stays as it was.
        m_dialog.answer.reset();
        QTest::mouseClick(screen.picker(), Qt::LeftButton);
        QTRY_COMPARE(handled.count(), 2);
        QCOMPARE(m_dialog.calls, 2);
        QCOMPARE(screen.selection(), QStringList({u"/m/z.bin"_s, u"/m/a.JPG"_s}));
    }

    void theKeyboardReachesThePickerAndOpensTheDialog_data() {
        QTest::addColumn<int>("key");
        // Key_Return is the large key of the main block; Qt has a separate code, Key_Enter, for
        // the one on the keypad.
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void theKeyboardReachesThePickerAndOpensTheDialog() {
        QFETCH(int, key);
        Screen screen;
        QVERIFY(QTest::qWaitForWindowActive(&screen.window));
        m_dialog.answer = QStringList{u"/m/a.jpg"_s};
        const int calls = m_dialog.calls;
        QLineEdit* name = screen.window.findChild<QLineEdit*>(u"scanNameField"_s);
        name->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(name->hasFocus());
        // Taken while the name field has the focus. The picture after the Tab key is compared with
        // this one, so that a visible difference proves that the focus is shown.
        const QImage unfocused = screen.picker()->grab().toImage();
        // One Tab must lead from the name field straight to the picker; a widget put between them
        // in the tab order would make the next line fail.
        QTest::keyClick(name, Qt::Key_Tab);
        QTRY_VERIFY(screen.picker()->hasFocus());
        // The focused area shows a frame.
        QVERIFY(screen.picker()->grab().toImage() != unfocused);
        QSignalSpy handled(screen.picker(), &filePicker::dialogHandled);
        QTest::keyClick(screen.picker(), Qt::Key(key));
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(m_dialog.calls, calls + 1);
        QCOMPARE(screen.selection(), QStringList{u"/m/a.jpg"_s});
    }

    void dropsFollowTheDropRule_data() {
        QTest::addColumn<QStringList>("dropped"); // relative to a fresh folder; see the fixture below
        QTest::addColumn<QStringList>("selected");
        // Capital letters in the ending are accepted, and the text file is left out without
        // spoiling the rest of the drop.
        QTest::newRow("three JPG and a text file")
            << QStringList{u"a.JPG"_s, u"notes.txt"_s, u"b.JPG"_s, u"c.JPG"_s}
            << QStringList{u"a.JPG"_s, u"b.JPG"_s, u"c.JPG"_s};
        QTest::newRow("a folder with two images and a subfolder")
            << QStringList{u"orchard"_s} << QStringList{u"orchard/one.jpg"_s, u"orchard/two.jpg"_s};
        // The folder holds four.jpg, yet nothing is selected: because of the dot its path is
        // treated as a file name, and j.doe has no image ending.
        QTest::newRow("a folder with a dot in its path is taken as files")
            << QStringList{u"j.doe"_s} << QStringList{};
        QTest::newRow("an image before a folder is ignored")
            << QStringList{u"a.JPG"_s, u"orchard"_s}
            << QStringList{u"orchard/one.jpg"_s, u"orchard/two.jpg"_s};
    }
    void dropsFollowTheDropRule() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, selected);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(u"orchard/nested"_s)));
        QVERIFY(QDir().mkpath(dir.filePath(u"j.doe"_s)));
        // orchard/nested/three.jpg and j.doe/four.jpg are there to be left out. They would turn up
        // in the result if a folder were searched below its first level, or if the dotted folder
        // were opened.
        for (const QString& file :
             {u"a.JPG"_s, u"b.JPG"_s, u"c.JPG"_s, u"notes.txt"_s, u"orchard/one.jpg"_s, u"orchard/two.jpg"_s,
              u"orchard/nested/three.jpg"_s, u"j.doe/four.jpg"_s}) {
            touch(dir.filePath(file));
        }
        const auto absolute = [&dir](const QStringList& names) {
            QStringList paths;
            for (const QString& name : names) {
                paths.append(dir.filePath(name));
            }
            return paths;
        };

        Screen screen;
        screen.select({u"/m/earlier.jpg"_s});
        screen.drop(absolute(dropped));
        QStringList got = screen.selection();
        // A folder is taken in the system's listing order; compare as sets there.
        if (dropped.constLast() == u"orchard"_s) {
            // The expected names are written in sorted order, one.jpg before two.jpg, so sorting
            // the result is enough. Without a folder the order of the drop itself has to be kept.
            got.sort();
        }
        QCOMPARE(got, absolute(selected));
        // This holds for the dotted folder as well: a drop that yields no image still counts as a
        // drop, replaces the earlier selection with an empty one and shows "0 images uploaded".
        QVERIFY(screen.controller.isFileDropped());
        QCOMPARE(screen.form()->imagesUploadedText(), u"%1 images uploaded"_s.arg(selected.size()));
    }

    void aDropOfANameThatIsNotUtf8SelectsIt_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("the file") << false;
        QTest::newRow("its folder") << true;
    }
    // A desktop names dropped files by their bytes, percent-encoded: Latin-1 "café" stays a name that opens.
    void aDropOfANameThatIsNotUtf8SelectsIt() {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(u"orchard"_s)));
        const QByteArray orchard = QFile::encodeName(dir.filePath(u"orchard"_s));
        // The byte E9 is "é" in Latin-1 but is not valid UTF-8 when a plain dot follows. The
        // escape ends at that dot, since a dot is no hexadecimal digit.
        const QByteArray raw = orchard + "/caf\xE9.jpg";
        // The file is first created under a plain name and then renamed with the C function, which
        // takes the bytes as they are. A name passed as a QString would be encoded on the way.
        touch(dir.filePath(u"orchard/x.jpg"_s));
        QVERIFY(::rename(QFile::encodeName(dir.filePath(u"orchard/x.jpg"_s)).constData(), raw.constData()) ==
                0);
        // Removes the folder by its bytes. The guard is declared after the temporary folder and so
        // runs before that folder's own clean-up, which works with QString names.
        const auto removeAll = qScopeGuard([orchard] { std::filesystem::remove_all(orchard.toStdString()); });

        Screen screen;
        // Slashes are kept out of the encoding so that the path stays a path, while the odd byte
        // becomes %E9. The file then arrives as an address ending in /orchard/caf%E9.jpg.
        screen.drop(
            QList<QUrl>{QUrl::fromEncoded("file://" + (folder ? orchard : raw).toPercentEncoding("/"))});
        QCOMPARE(screen.selection(), QStringList{LocalFileName::decode(raw)});
        // Shows that the decoded name still leads back to the same bytes: the file can be found on
        // disk through the string that the selection holds.
        QCOMPARE(LocalFileName::kindOf(screen.selection().constFirst()), LocalFileName::Kind::File);
    }

    void aFolderThatCannotBeListedChangesNothing() {
        QTemporaryDir dir;
        // A name without a dot is taken for a folder, but here it is a plain file, so listing it
        // fails. Unlike the empty result of the dotted folder, this keeps the old selection and
        // does not count as a drop.
        const QString noDot = dir.filePath(u"README"_s);
        touch(noDot);
        Screen screen;
        screen.select({u"/m/kept.jpg"_s});
        screen.drop({noDot});
        QCOMPARE(screen.selection(), QStringList({u"/m/kept.jpg"_s}));
        QVERIFY(!screen.controller.isFileDropped());
        QCOMPARE(screen.picker()->text(), u"1 images selected"_s);
    }

    void theScanButtonIsEnabledOnlyWhenAllIsReady_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("images");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("missing");
        // The last column is empty exactly when the button is enabled; otherwise it names what is
        // missing, and the last row shows how several reasons are joined into one sentence.
        QTest::newRow("all ready") << true << u"A"_s << 2 << true << QString();
        QTest::newRow("offline") << false << u"A"_s << 2 << false
                                 << u"Scan needs the AI service (starting)"_s;
        QTest::newRow("no name") << true << QString() << 2 << false << u"Scan needs a title"_s;
        QTest::newRow("online and named, no image") << true << u"A"_s << 0 << false << u"Scan needs images"_s;
        QTest::newRow("nothing") << false << QString() << 0 << false
                                 << u"Scan needs a title, images and the AI service (starting)"_s;
    }
    void theScanButtonIsEnabledOnlyWhenAllIsReady() {
        QFETCH(bool, online);
        QFETCH(QString, name);
        QFETCH(int, images);
        QFETCH(bool, enabled);
        QFETCH(QString, missing);
        Screen screen;
        if (online) {
            screen.goOnline();
        }
        QStringList paths;
        for (int i = 0; i < images; ++i) {
            paths.append(u"/m/%1.jpg"_s.arg(i));
        }
        screen.select(paths);
        QTest::keyClicks(screen.form()->nameField(), name);

        QPushButton* button = screen.form()->scanButton();
        QCOMPARE(NewDiagnoseForm::isAllReadyForScan(screen.controller), enabled);
        QCOMPARE(button->isEnabled(), enabled);
        // One text serves the function, the button's tooltip and the line in the form, so the
        // three are compared with the same expectation.
        QCOMPARE(NewDiagnoseForm::missingForScan(screen.controller), missing);
        QCOMPARE(button->toolTip(), missing);
        QCOMPARE(screen.form()->missingLine()->text(), missing);
        QCOMPARE(screen.form()->imagesUploadedText(), u"%1 images uploaded"_s.arg(images));
        // The pointer shape depends on the service alone and not on whether the button is enabled:
        // the row without a name has the service online and shows the hand over a disabled button.
        QCOMPARE(button->cursor().shape(), online ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Read 8 pixels from the left edge at half height, at the side of the button, so that the
        // colour is that of its face and not of its centred label.
        const QColor face = button->grab().toImage().pixelColor(8, button->height() / 2);
        QVERIFY2(near(face, enabled ? Dark::amber : QColor(0x61, 0x61, 0x61)), qPrintable(face.name()));

        // The click is sent in each row. A disabled button must swallow it, so the runner is asked
        // for a scan only in the row where all is ready.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(screen.runner->scanRequests, enabled ? 1 : 0);
    }

    void theScanButtonTurnsOnWhenTheServiceComesOnline() {
        Screen screen;
        screen.select({u"/m/a.jpg"_s});
        QTest::keyClicks(screen.form()->nameField(), u"A"_s);
        QVERIFY(!screen.form()->scanButton()->isEnabled());
        // A plain field of the state, so setting it is not noticed by the form until the update on
        // the next line.
        screen.controller.appState().isAIServiceStartFailed = true;
        screen.controller.updateApplicationState();
        QCOMPARE(screen.form()->missingLine()->text(), u"Scan needs the AI service, which failed to start"_s);
        // Both heights are noted while the line still has text. They are compared after the line
        // has been emptied, which is when a layout could close the gap.
        const int lineTop = screen.form()->missingLine()->y();
        const int statusTop = screen.form()->serviceStatus()->y();
        screen.goOnline();
        QVERIFY(screen.form()->scanButton()->isEnabled());
        QCOMPARE(screen.form()->missingLine()->text(), QString());
        // The emptied line keeps its place: nothing under it moves.
        QCOMPARE(screen.form()->missingLine()->y(), lineTop);
        // Retried, because coming online puts a different label in place of the status, and its
        // position is settled only when the layout has run again.
        QTRY_COMPARE(screen.form()->serviceStatus()->y(), statusTop);
    }

    void theServiceStatusFollowsTheFlags_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("text");
        QTest::newRow("starting") << false << false << u"Initializing AI service..."_s;
        QTest::newRow("failed") << false << true << u"Service start failed"_s;
        QTest::newRow("online") << true << false << u"Service is online"_s;
        // Both flags can be set at the same time; the service being reachable counts for more than
        // an earlier failure to start.
        QTest::newRow("online wins over failed") << true << true << u"Service is online"_s;
    }
    void theServiceStatusFollowsTheFlags() {
        QFETCH(bool, online);
        QFETCH(bool, failed);
        QFETCH(QString, text);
        Screen screen;
        // The fading text takes its opacity from this animation, so it is put in place before the
        // update that makes the form choose its label.
        screen.controller.appState().setAiServiceAnimationController(
            std::make_unique<RepeatingAnimation>(10s));
        screen.controller.appState().isAIServiceStartFailed = failed;
        if (online) {
            screen.controller.appState().markAIServiceOnline();
        }
        screen.controller.updateApplicationState();
        QLabel* status = screen.form()->serviceStatus();
        QCOMPARE(status->text(), text);
        // The style is normally applied when a widget is first shown. Asking for it here makes
        // sure that the font size read next is the styled one.
        status->ensurePolished();
        QCOMPARE(status->font().pixelSize(), 14);
        QCOMPARE(status->palette().color(QPalette::WindowText), Dark::grey);
        // The status is a fading label only while the service is starting, with neither flag set;
        // in the other three rows it must be a plain one.
        QCOMPARE(qobject_cast<textAnimation*>(status) != nullptr, !online && !failed);
    }

    void theStartingTextFadesWithTheServiceAnimation() {
        Screen screen;
        screen.controller.appState().setAiServiceAnimationController(
            std::make_unique<RepeatingAnimation>(10s));
        screen.controller.updateApplicationState();
        auto* fading = qobject_cast<textAnimation*>(screen.form()->serviceStatus());
        QVERIFY(fading != nullptr);
        RepeatingAnimation& animation = screen.controller.appState().aiServiceAnimationController();
        // One run lasts 10 s, so setting the time picks an exact point of the fade: 0 ms is value
        // 0, 5000 ms is 0.5 and 10000 ms is 1. The text is faintest at both ends and strongest in
        // the middle.
        animation.setCurrentTime(0);
        QCOMPARE(fading->currentOpacity(), kLowestTextOpacity);
        animation.setCurrentTime(5000); // value 0.5: fully shown
        QVERIFY(fading->currentOpacity() > 0.99);
        animation.setCurrentTime(10000); // value 1: back at its faintest, still readable
        QCOMPARE(fading->currentOpacity(), kLowestTextOpacity);
        // Measured from the form as drawn, where it is faintest.
        animation.setCurrentTime(0);
        // The whole card is drawn and the label's part is cut out of it. A picture of the label
        // alone would leave out the background that the card puts behind the text, and the
        // contrast depends on both.
        QWidget* card = screen.form()->findChild<QWidget*>(u"diagnoseCard"_s);
        const QImage shot = card->grab().toImage();
        const QImage region = shot.copy(QRect(fading->mapTo(card, QPoint(0, 0)), fading->size()));
        const double contrast = label_contrast::ofImage(region);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));

        // Coming online replaces the fading text by the still one.
        screen.goOnline();
        QCOMPARE(screen.form()->serviceStatus()->text(), u"Service is online"_s);
        QVERIFY(qobject_cast<textAnimation*>(screen.form()->serviceStatus()) == nullptr);
    }

    void theNoticeIsShownWordForWord() {
        Screen screen;
        // The comparison covers the whole text with the line break at its end. The two pieces are
        // adjacent literals, which the language joins into one string.
        QCOMPARE(
            screen.form()->noticeText(),
            u"Verdalis Kernvista supports only JPEG images taken from drones. Images from other sources must "
            "have geo-coordinates in their metadata; otherwise, they will be ignored.\n"_s);
    }

    void aRunShowsProgressUnderALayerThatBlocksTheFormAndTheMenu() {
        Screen screen;
        screen.goOnline();
        screen.select({u"/m/1.jpg"_s, u"/m/2.jpg"_s, u"/m/3.jpg"_s, u"/m/4.jpg"_s, u"/m/5.jpg"_s});
        QTest::keyClicks(screen.form()->nameField(), u"Run"_s);

        // The numbers are the total and the images still to do: 5 left of 5 is 0.0 %, and further
        // down 2 left of 5 is three done, 3 / 5 = 60.0 %.
        screen.runner->set(true, 5, 5);
        NewDiagnoseForm* form = screen.form();
        QVERIFY(form->progress() != nullptr);
        QVERIFY(!form->picker()->isVisible());
        QCOMPARE(form->progress()->percentageText(), u"0.0%"_s);
        QCOMPARE(form->progress()->doneText(), u"0 of 5 images done"_s);

        // A QPointer turns null when its widget is destroyed, so the end of the test can watch for
        // the layer's removal without touching a deleted object.
        QPointer<QWidget> layer = form->modalLayer();
        QVERIFY(layer != nullptr);
        QCOMPARE(layer->parentWidget(), &screen.window);
        QCOMPARE(layer->geometry(), screen.window.rect());
        // It draws nothing but black at an alpha of 1 out of 255.
        QImage drawn(layer->size(), QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        // Without the flag for the window background only the layer's own painting lands in the
        // picture, and the transparent fill beneath keeps its alpha readable.
        layer->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(drawn.pixelColor(10, 10), QColor(0, 0, 0, 1));
        QCOMPARE(drawn.pixelColor(drawn.width() - 10, drawn.height() - 10), QColor(0, 0, 0, 1));

        // Clicks and keys as a user makes them all land on the layer.
        screen.clickInWindow(screen.menuEntry);
        QCOMPARE(screen.menuTaps, 0);
        screen.clickInWindow(form->nameField());
        // The keys go to the window, which passes them to whatever holds the focus. Had the form
        // kept it, the name would now read "Runxyz".
        for (const char key : {'x', 'y', 'z'}) {
            QTest::keyClick(screen.window.windowHandle(), key);
        }
        QCOMPARE(form->nameField()->text(), u"Run"_s);
        QCOMPARE(screen.controller.appState().newScanName, u"Run"_s);
        screen.clickInWindow(form->scanButton());
        QCOMPARE(screen.runner->scanRequests, 0);

        // Five images, two to go; the estimate shows once two are done.
        screen.runner->set(true, 5, 4, 40s);
        QCOMPARE(form->progress()->remainingText(), QString());
        // Three images are done now, so the estimate appears; 21.5 s is shown as 22 s, in whole
        // seconds.
        screen.runner->set(true, 5, 2, 21500ms);
        QCOMPARE(form->progress()->percentageText(), u"60.0%"_s);
        QCOMPARE(form->progress()->doneText(), u"3 of 5 images done"_s);
        QCOMPARE(form->progress()->remainingText(), u"About 22 s remaining"_s);

        QPointer<RepeatingAnimation> ownAnimation = form->progress()->animation();
        screen.runner->set(false, 5, 0);
        QVERIFY(form->progress() == nullptr);
        // The animation belongs to the progress display and must be gone as soon as that is. The
        // layer may take a turn of the event loop longer, which is why it is waited for.
        QVERIFY(ownAnimation.isNull());
        QVERIFY(form->picker()->isVisible());
        QTRY_VERIFY(layer.isNull());
        // The same click that was caught before must reach the menu entry now. It has to come
        // after the wait above, since a layer still waiting to be deleted could catch it.
        screen.clickInWindow(screen.menuEntry);
        QCOMPARE(screen.menuTaps, 1);
    }

    // The run's red text, with what failed under it when the run says so (the store's failures).
    void aFailedRunRemovesTheLayerAndKeepsTheForm_data() {
        QTest::addColumn<QString>("detail");
        QTest::newRow("the service") << QString();
        QTest::newRow("a full disk") << u"The disk holding the local store is full (3 MB free)"_s;
        QTest::newRow("a store write") << u"The local store could not be written: disk I/O error"_s;
    }
    void aFailedRunRemovesTheLayerAndKeepsTheForm() {
        QFETCH(QString, detail);
        Screen screen;
        screen.goOnline();
        screen.select({u"/m/1.jpg"_s});
        QTest::keyClicks(screen.form()->nameField(), u"Again"_s);
        screen.runner->set(true, 1, 1);
        QPointer<QWidget> layer = screen.form()->modalLayer();
        QVERIFY(layer);
        const QString failed =
            u"Scan failed due to inability to reach AI service. Restart the application and try again"_s;
        // The message and its detail travel as one text with a line break between them. The bar
        // splits it again, and with an empty detail no break is added, so the bar must report an
        // empty detail too.
        screen.runner->say(detail.isEmpty() ? failed : failed + u'\n' + detail, SnackBarColors::red);
        SnackBar* bar = SnackBar::current(screen.form());
        QVERIFY(bar != nullptr);
        // A message during the run shows above the layer.
        const auto onTop = [&] {
            // childAt() returns the innermost widget at that point, which may be a label inside
            // the bar, so a descendant of the bar counts as the bar itself.
            QWidget* hit = screen.window.childAt(bar->geometry().center());
            return hit == bar || bar->isAncestorOf(hit);
        };
        QTRY_VERIFY(onTop());
        // The run ends with its one image still to do, which is how a failed run looks from here.
        // The bar has to stay the same object when the layer goes.
        screen.runner->set(false, 1, 1);
        QTRY_VERIFY(layer.isNull());
        QCOMPARE(SnackBar::current(screen.form()), bar);
        QCOMPARE(bar->message(), failed);
        QCOMPARE(bar->detail(), detail);
        QCOMPARE(bar->backgroundColor(), SnackBarColors::red);
        QCOMPARE(bar->textColor(), QColor(Qt::black));
        QCOMPARE(bar->durationMs(), 3000);
        // Name and selection stay for another try.
        QCOMPARE(screen.form()->nameField()->text(), u"Again"_s);
        QCOMPARE(screen.selection(), QStringList({u"/m/1.jpg"_s}));
        QVERIFY(screen.form()->scanButton()->isEnabled());
    }

    // The summary keeps its text and offers "Details": the images it speaks of, with why, to copy; the
    // list opens from the window even after the run has left the Diagnose page.
    void summaryDetailsNameTheSkippedImages() {
        Screen screen;
        const QList<SkippedImage> skipped{
            {u"/m/no-gps.jpg"_s, u"no GPS position"_s},
            {u"/m/healthy.jpg"_s, u"no condition found"_s},
            {u"/m/notes.txt"_s, u"not an image the service could read (cannot decode)"_s}};
        // The list of images is passed along with the summary; it is what makes the bar offer its
        // button. The call without a list at the end of the test gets none.
        screen.runner->say(u"2 Not Scanned, 1 Scanned With No Conditions"_s, SnackBarColors::blue, skipped);
        SnackBar* bar = SnackBar::current(screen.form());
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->message(), u"2 Not Scanned, 1 Scanned With No Conditions"_s);
        QCOMPARE(bar->durationMs(), 3000);
        QVERIFY(bar->actionButton() != nullptr);
        QCOMPARE(bar->actionButton()->text(), u"Details"_s);
        // The run routes to History: the form goes, the bar and its action stay.
        delete screen.page;
        // The page has just been deleted by hand. The pointer must be null before showPage() is
        // called further down, since that function deletes whatever it still points to.
        screen.page = nullptr;
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        SkippedImagesDialog* dialog = nullptr;
        // The assignment stands inside the condition so that the search is repeated on each try,
        // and the variable holds the dialog once it has been found.
        QTRY_VERIFY((dialog = screen.window.findChild<SkippedImagesDialog*>()) != nullptr);
        // One line for each image, path first and reason second, in the order of the list that was
        // passed to the runner. The copy button must put exactly this text on the clipboard.
        QCOMPARE(dialog->text(), u"/m/no-gps.jpg: no GPS position\n"
                                 "/m/healthy.jpg: no condition found\n"
                                 "/m/notes.txt: not an image the service could read (cannot decode)"_s);
        QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), dialog->text());
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(screen.window.findChild<SkippedImagesDialog*>() == nullptr);

        // Other messages carry no action.
        screen.showPage();
        // This is the new page's runner: showPage() has replaced the pointer, so the message goes
        // to the form that exists now.
        screen.runner->say(u"Scan name and/or image(s) cannot be empty"_s, SnackBarColors::blue);
        QVERIFY(SnackBar::current(screen.form())->actionButton() == nullptr);
    }

    void aSuccessfulRunClearsTheNameField() {
        Screen screen;
        QTest::keyClicks(screen.form()->nameField(), u"Done"_s);
        // Success empties both places that hold the name: the field and the controller's state.
        // Clearing only the field would leave a kept name that still counts for the next scan.
        screen.runner->succeed();
        QCOMPARE(screen.form()->nameField()->text(), QString());
        QCOMPARE(screen.controller.appState().newScanName, QString());
    }

    void theDesktopDialogChoosesSeveralFilesOfAnyType() {
        // init() has installed the scripted dialog; taking it out makes FileDialog::instance()
        // return the desktop one.
        FileDialog::setInstance(nullptr);
        QTemporaryDir dir;
        touch(dir.filePath(u"a.jpg"_s));
        touch(dir.filePath(u"notes.txt"_s));
        QWidget parent;
        parent.show();

        // Opens the desktop dialog, chooses both files as a user would and confirms or cancels.
        const auto openAndAnswer = [&](bool confirm, std::optional<std::optional<QStringList>>& answer) {
            QCoro::connect(FileDialog::instance().openFiles(&parent, filePicker::nameFilters()), &parent,
                           [&answer](std::optional<QStringList> chosen) { answer = std::move(chosen); });
            // Looked for without waiting: the dialog must exist as soon as openFiles() has run up
            // to its first wait.
            QFileDialog* dialog = parent.findChild<QFileDialog*>();
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(dialog->nameFilters(), filePicker::nameFilters());
            QCOMPARE(dialog->selectedNameFilter(), u"Images (*.jpg *.jpeg)"_s);
            // A text file is still chosen through the second filter.
            dialog->selectNameFilter(u"All files (*)"_s);
            QTRY_VERIFY(dialog->isVisible());
            dialog->setDirectory(dir.path());
            // Several names are given to a QFileDialog in one string, each in double quotes. They
            // are looked up in the folder set on the line before, so that order matters.
            dialog->selectFile(u"\"notes.txt\" \"a.jpg\""_s);
            // accept() is protected in QFileDialog but public in QDialog. Calling through the base
            // class compiles, and being virtual it still runs the file dialog's own version.
            QDialog* asDialog = dialog;
            if (confirm) {
                asDialog->accept();
            } else {
                asDialog->reject();
            }
            QTRY_VERIFY(answer.has_value());
            // The dialog has to be gone before this returns. Otherwise the search by type in the
            // second round could find the old one instead of the new.
            QTRY_VERIFY(parent.findChild<QFileDialog*>() == nullptr);
        };

        std::optional<std::optional<QStringList>> confirmed;
        openAndAnswer(true, confirmed);
        // A QVERIFY inside the lambda leaves only the lambda. Without this check the test would go
        // on after a failure and read an answer that may never have come.
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(confirmed.has_value());
        const std::optional<QStringList> chosen = *confirmed;
        QVERIFY(chosen.has_value());
        // The order in which the dialog reports the files is not part of what is tested, so they
        // are sorted before the comparison.
        QStringList sorted = *chosen;
        sorted.sort();
        QCOMPARE(sorted, QStringList({dir.filePath(u"a.jpg"_s), dir.filePath(u"notes.txt"_s)}));
        std::optional<std::optional<QStringList>> cancelled;
        openAndAnswer(false, cancelled);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(cancelled.has_value());
        // Cancelling must give no list at all, not an empty one, because an empty list would
        // replace the selection.
        QCOMPARE(*cancelled, std::nullopt);
    }

private:
    ScriptedFileDialog m_dialog;
};

// Creates the application object and runs the private slots as tests. The moc output is included
// after the class because Q_OBJECT is used in a .cpp file, and it needs the full definition.
QTEST_MAIN(TestNewDiagnoseForm)
#include "tst_new_diagnose_form.moc"
