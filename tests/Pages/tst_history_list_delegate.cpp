/*
 * Checks the rows of the History list on three levels: what the delegate draws, what the view
 * answers to pointer and keys, and how the list follows changes in the store. The drawing tests
 * need no window: they paint one model row into a recording paint device or an image and compare
 * the result with the delegate's own static rectangles. The others store scans first, open a real
 * list on the controller and then send events to the view's viewport. Store notices and loading
 * arrive through the event loop, so their effects are awaited with the QTRY macros.
 */
#include "Controllers/MainController.h"
#include "HistoryScreenTest.h"
#include "Pages/HistoryList.h"
#include "Pages/HistoryListDelegate.h"
#include "Themes/dark.h"
#include "Utils/HistoryListModel.h"
#include "services/FindingsStore.h"
#include "tst_history_layout_support.h"

#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextItem>
#include <QToolTip>
#include <memory>

using namespace history_test;

namespace {

// A paint device that keeps what is drawn on it: each text with the point it starts at, and the
// rectangles pixmaps (the button icons) are drawn into.
class PaintRecorder : public QPaintDevice {
public:
    // One drawn piece of text. The point is the start of the baseline after the painter's
    // transform, not the top left corner of the letters.
    struct Text {
        QString text;
        QPointF at;
    };
    // Both lists grow in drawing order, which the tests rely on when they pair entry i with place
    // i.
    QList<Text> texts;
    QList<QRectF> pixmaps;

    // The engine only stores the pointer to its owner here, so handing it over before construction
    // has finished does no harm.
    PaintRecorder() : m_engine(this) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // QPainter and the font code ask the device for these numbers. The resolution of 96 dpi and
    // the pixel ratio of 1 keep one logical unit equal to one recorded pixel, so recorded points
    // can be compared directly with the delegate's rectangles.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return 1280;
        case PdmHeight:
            return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // Qt expects this ratio as a fixed point number, so the plain ratio of 1 is reported
        // multiplied by Qt's own scale factor.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        default:
            return 1000;
        }
    }

private:
    // Claims every paint feature, so QPainter emulates nothing and hands over text and pixmaps in
    // logical coordinates. The engine must therefore apply the transform itself before it records
    // a position.
    class Engine : public QPaintEngine {
    public:
        explicit Engine(PaintRecorder* owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // The state carries a valid transform only when its dirty flag is set. In between, the
        // last one stays in force, so it has to be remembered here.
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) {
                m_transform = state.transform();
            }
        }
        // Keeps the target rectangle only; which picture it was and which part of it was used are
        // not recorded.
        void drawPixmap(const QRectF& rect, const QPixmap&, const QRectF&) override {
            m_owner->pixmaps.append(m_transform.mapRect(rect));
        }
        void drawTextItem(const QPointF& point, const QTextItem& item) override {
            m_owner->texts.append({item.text(), m_transform.map(point)});
        }
        // Cards, frames and other shapes are dropped on purpose: the recorder judges text and
        // icons, while colours are judged from an image in rowStates.
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        PaintRecorder* m_owner;
        QTransform m_transform;
    };
    // Mutable because paintEngine() is const in QPaintDevice yet must return an engine that can be
    // changed.
    mutable Engine m_engine;
};

// Gives the three counts different values, abiotic 2, diseased 3 and pests 4, so that a swapped
// column shows. The 654 milliseconds are there to prove that the drawn date leaves them out.
History sampleScan(const QString& name) {
    History history = support::scanRecord(name, 2, 3, 4);
    history.id = 7;
    history.timestamp = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 654));
    return history;
}

// A row at the origin, 1200 by 66 pixels, in the application's font. The enabled flag is added to
// whatever state the caller passes, so an empty state means a plain row.
QStyleOptionViewItem rowOption(QStyle::State state) {
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 1200, 66);
    option.state = QStyle::State_Enabled | state;
    option.font = QApplication::font();
    return option;
}

} // namespace

// Uses the controller of its base class; each test that needs a live list stores its scans and
// then calls openList().
class TestHistoryListDelegate : public HistoryScreenTest {
    Q_OBJECT
private:
    std::unique_ptr<HistoryList> m_list;

    // Destroys the list, which was constructed on a reference to the controller and must not
    // outlive it.
    void closeScreen() override { m_list.reset(); }

    // Scans stored before this call are part of the first load; those stored afterwards reach the
    // list by notice. The wait matters because row lookups such as rowNamed() find nothing while
    // the list is loading.
    void openList() {
        m_list = std::make_unique<HistoryList>(*m_controller, QString());
        m_list->resize(1200, 500);
        m_list->show();
        QTRY_VERIFY(!m_list->isLoading());
    }

private Q_SLOTS:
    void rowDrawsTheScan_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short name") << QStringLiteral("North block") << false;
        QTest::newRow("long name cut")
            << QStringLiteral("A very long scan name that cannot fit in the two hundred pixel slot") << true;
    }
    void rowDrawsTheScan() {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        HistoryListModel model;
        model.setHistory({sampleScan(name)});
        HistoryListDelegate delegate;
        const QStyleOptionViewItem option = rowOption({});
        PaintRecorder recorder;
        {
            // The inner scope ends the painter before the recorded lists are read.
            QPainter painter(&recorder);
            delegate.paint(&painter, option, model.index(0));
        }
        QStringList texts;
        for (const PaintRecorder::Text& text : recorder.texts) {
            texts.append(text.text);
        }
        // Repeats the delegate's eliding independently: a 15 pixel font and a slot of 200 pixels.
        // The two checks on the ellipsis make sure that each data row really is the case it claims
        // to be, whatever font the machine has.
        QFont nameFont = option.font;
        nameFont.setPixelSize(15);
        const QString shownName = QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, 200);
        QCOMPARE(shownName.endsWith(QChar(0x2026)), cut);
        QCOMPARE(shownName == name, !cut);
        // Left to right: the name, each count above its label, the date without fractions.
        QCOMPARE(texts, (QStringList{shownName, QStringLiteral("3"), QStringLiteral("Diseased"),
                                     QStringLiteral("2"), QStringLiteral("Abiotic"), QStringLiteral("4"),
                                     QStringLiteral("Pests"), QStringLiteral("2024-03-05 14:07:09")}));
        // Each count rectangle appears twice because the number and its label share one card. Card
        // 0 is Diseased, 1 Abiotic and 2 Pests, which differs from the argument order of
        // scanRecord.
        const QRect item = option.rect;
        const QList<QRect> places{
            HistoryListDelegate::nameRect(item),     HistoryListDelegate::countRect(item, 0),
            HistoryListDelegate::countRect(item, 0), HistoryListDelegate::countRect(item, 1),
            HistoryListDelegate::countRect(item, 1), HistoryListDelegate::countRect(item, 2),
            HistoryListDelegate::countRect(item, 2), HistoryListDelegate::dateRect(item)};
        // The comparison of texts above has already fixed their number at eight, so the index is
        // valid. The four pixels of slack above and below allow for a baseline that lies just
        // outside its rectangle.
        for (int i = 0; i < places.size(); ++i) {
            QVERIFY2(places[i].adjusted(0, -4, 0, 4).contains(recorder.texts[i].at.toPoint()),
                     qPrintable(texts[i]));
        }
        // Ties the 200 used for eliding above to the real slot; if the slot is resized, both
        // numbers have to change together.
        QCOMPARE(HistoryListDelegate::nameRect(item).width(), 200);
        QCOMPARE(HistoryListDelegate::countRect(item, 1).width(), 100);
        // The three icons, each inside its button, the bin last at the right.
        QCOMPARE(recorder.pixmaps.size(), 3);
        // Listed in drawing order, from left to right, since recorder.pixmaps is matched by index.
        const HistoryListDelegate::Button buttons[] = {HistoryListDelegate::Button::View,
                                                       HistoryListDelegate::Button::Edit,
                                                       HistoryListDelegate::Button::Delete};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(QRectF(HistoryListDelegate::buttonRect(item, buttons[i])).contains(recorder.pixmaps[i]));
        }
        QVERIFY(HistoryListDelegate::buttonRect(item, buttons[2]).right() <
                HistoryListDelegate::cardRect(item).right());
        QVERIFY(HistoryListDelegate::dateRect(item).right() <
                HistoryListDelegate::buttonRect(item, buttons[0]).left());
    }

    // Hover lightens the card, focus frames it, and a hovered button gets a veil; from a grab.
    void rowStates_data() {
        // The state travels as an int and is cast back to QStyle::State in the test. Hovering over
        // a button leaves the card colour as for any hovered row; only the button's corner
        // changes.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("hoverOnEdit");
        QTest::addColumn<QColor>("cardColour");
        QTest::addColumn<bool>("framed");
        QTest::newRow("plain") << 0 << false << Dark::surface << false;
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << false << Dark::card << false;
        QTest::newRow("hovered on a button") << int(QStyle::State_MouseOver) << true << Dark::card << false;
        QTest::newRow("focused") << int(QStyle::State_HasFocus) << false << Dark::surface << true;
    }
    void rowStates() {
        QFETCH(int, state);
        QFETCH(bool, hoverOnEdit);
        QFETCH(QColor, cardColour);
        QFETCH(bool, framed);
        HistoryListModel model;
        model.setHistory({sampleScan(QStringLiteral("North block"))});
        HistoryListDelegate delegate;
        const QStyleOptionViewItem option = rowOption(QStyle::State(state));
        const QRect edit = HistoryListDelegate::buttonRect(option.rect, HistoryListDelegate::Button::Edit);
        // The delegate learns the pointer position separately from the hover flag in the option.
        // No position means no button is under the pointer, even when the row itself is hovered.
        delegate.setHoverPosition(hoverOnEdit ? std::optional<QPoint>(edit.center()) : std::nullopt);
        QImage grab(option.rect.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it gets a known colour that the row is then
        // painted over.
        grab.fill(Qt::black);
        {
            QPainter painter(&grab);
            delegate.paint(&painter, option, model.index(0));
        }
        const QRect card = HistoryListDelegate::cardRect(option.rect);
        // Single pixels stand for whole areas: four pixels in from the left edge for the card's
        // fill, and the middle of the top edge for the focus frame. The frame is compared as a
        // truth value, so the test also fails when an unfocused row is framed.
        QCOMPARE(grab.pixelColor(card.left() + 4, card.center().y()), cardColour);
        QCOMPARE(grab.pixelColor(card.center().x(), card.top()) == Dark::focusFrame, framed);
        // The corner inside the edit button, clear of its icon.
        const QColor corner = grab.pixelColor(edit.left() + 3, edit.top() + 3);
        QCOMPARE(corner == cardColour, !hoverOnEdit);
    }

    void toolTips_data() {
        // A part of -1 stands for the name slot; any other value is a Button cast to int.
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("tip");
        QTest::newRow("view") << int(HistoryListDelegate::Button::View) << QStringLiteral("view");
        QTest::newRow("edit") << int(HistoryListDelegate::Button::Edit) << QStringLiteral("edit");
        QTest::newRow("delete") << int(HistoryListDelegate::Button::Delete) << QStringLiteral("Delete");
        QTest::newRow("name slot, the whole name")
            << -1 << QStringLiteral("A long scan name that does not fit the slot");
    }
    void toolTips() {
        QFETCH(int, part);
        QFETCH(QString, tip);
        storeScan(QStringLiteral("A long scan name that does not fit the slot"), 1, 0, 0);
        openList();
        QListView* view = m_list->view();
        const QRect item = view->visualRect(m_list->model()->index(0));
        const QPoint at = part < 0 ? HistoryListDelegate::nameRect(item).center()
                                   : m_list->buttonRect(0, HistoryListDelegate::Button(part)).center();
        // Sending the help event straight to the viewport gets the tip without waiting for the
        // pointer to rest. The event needs the position twice, in viewport and in screen
        // coordinates.
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
        // The tip is shared by the whole application, so it is closed before another test asks for
        // one.
        QToolTip::hideText();
    }

    // A scan whose service cannot see insects draws its Pests card dimmed and says why; a scan whose
    // service named no classes draws all three as before. A scan stored later follows by its notice.
    void uncheckedClassIsDimmedAndExplained() {
        // Both scans have the same counts, 1, 1 and 0, so a difference in the colour of a card can
        // only come from the recorded classes. The classes are saved before the list opens and are
        // part of its first load.
        const History baseline = storeScan(QStringLiteral("by the baseline"), 1, 1, 0);
        recordCheckedClasses(baseline, baselineClasses());
        storeScan(QStringLiteral("by a full model"), 1, 1, 0);
        openList();
        QCOMPARE(m_list->shownScanNames(),
                 (QStringList{QStringLiteral("by a full model"), QStringLiteral("by the baseline")}));
        QListView* view = m_list->view();
        // Paints a row through the view's own delegate at the origin of an image, without hover or
        // focus, so two rows can be compared pixel by pixel at the same coordinates.
        const auto grabRow = [&](int row) {
            QImage grab(view->visualRect(m_list->model()->index(row)).size(), QImage::Format_ARGB32);
            grab.fill(Qt::black);
            QStyleOptionViewItem option = rowOption({});
            option.rect = QRect(QPoint(0, 0), grab.size());
            QPainter painter(&grab);
            view->itemDelegate()->paint(&painter, option, m_list->model()->index(row));
            return grab;
        };
        const QImage full = grabRow(0);
        const QImage dimmed = grabRow(1);
        const QRect rowRect(QPoint(0, 0), full.size());
        // The same point near the corner of a card is read in both rows. Diseased is within the
        // baseline's classes and must match; Pests is not and must differ.
        const QPoint diseased = HistoryListDelegate::countRect(rowRect, 0).topLeft() + QPoint(8, 4);
        const QPoint pests = HistoryListDelegate::countRect(rowRect, 2).topLeft() + QPoint(8, 4);
        QCOMPARE(dimmed.pixelColor(diseased), full.pixelColor(diseased));
        QVERIFY(dimmed.pixelColor(pests) != full.pixelColor(pests));

        const auto tipAt = [&](int row, int card) {
            const QPoint at =
                HistoryListDelegate::countRect(view->visualRect(m_list->model()->index(row)), card).center();
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            // An empty result means that no tip came up, which keeps that case apart from a tip
            // with the wrong words.
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(1, 2),
                 QStringLiteral(
                     "The AI service that ran this scan cannot detect insects: 0 here is not a finding"));
        QToolTip::hideText();
        // The explanation is bound to one card of one row: a checked class of the baseline scan
        // has none, nor has the Pests card of the scan without recorded classes.
        QCOMPARE(HistoryListDelegate::countToolTip(m_list->model()->index(1), 0), QString());
        QCOMPARE(HistoryListDelegate::countToolTip(m_list->model()->index(0), 2), QString());

        // Stored with its classes in one transaction, as a scan run does: the row knows them at once.
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        const qint64 id = await(store->write([](StoreSession& session) {
            const qint64 stored = session.put(History(QStringLiteral("later"), 0, 0, 0, 0));
            FindingsStore::putCheckedClasses(session, stored,
                                             CheckedClasses::fromNames({QStringLiteral("disease")}));
            return stored;
        }));
        // value(0) yields an empty string on an empty list, so polling can go on where an index
        // would assert.
        QTRY_COMPARE(m_list->shownScanNames().value(0), QStringLiteral("later"));
        QCOMPARE(m_list->model()->checkedClassesOf(id),
                 CheckedClasses::fromNames({QStringLiteral("disease")}));
        // Row 0 is the later scan, as the wait above established. Once it is gone its id falls
        // back to all classes, which shows that the model forgot the entry.
        await(local.deleteScanWithImages(m_list->model()->historyAt(0)));
        QTRY_COMPARE(m_list->model()->checkedClassesOf(id), CheckedClasses::all());
    }

    // Each button of the second row acts on that row's scan.
    void buttonsActOnTheirRow_data() {
        // Stack index 0 is the list, 1 the details and 2 the edit page. Delete keeps the list in
        // front and opens its dialog there.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("stackIndex");
        QTest::newRow("view") << int(HistoryListDelegate::Button::View) << 1;
        QTest::newRow("edit") << int(HistoryListDelegate::Button::Edit) << 2;
        QTest::newRow("delete") << int(HistoryListDelegate::Button::Delete) << 0;
    }
    void buttonsActOnTheirRow() {
        QFETCH(int, button);
        QFETCH(int, stackIndex);
        const History older = storeScan(QStringLiteral("older"), 1, 0, 0);
        storeScan(QStringLiteral("newer"), 0, 1, 0);
        openList();
        QCOMPARE(m_list->shownScanNames(), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
        // The older scan sits in the second row, so a button wrongly bound to the first row would
        // select or delete the newer one and fail below.
        QVERIFY(clickRowButton(m_list.get(), QStringLiteral("older"), HistoryListDelegate::Button(button)));
        QCOMPARE(m_controller->appState().historyStackIndex, stackIndex);
        if (HistoryListDelegate::Button(button) == HistoryListDelegate::Button::Delete) {
            QVERIFY(m_list->openDeleteDialog() != nullptr);
            m_list->openDeleteDialog()->deleteButton()->click();
            QTRY_COMPARE(m_list->shownScanNames(), QStringList{QStringLiteral("newer")});
        } else {
            QCOMPARE(m_controller->appState().selectedHistory.id, older.id);
            QVERIFY(m_list->openDeleteDialog() == nullptr);
        }
    }

    void pressAndReleaseOnDifferentButtonsDoNothing() {
        storeScan(QStringLiteral("only"), 1, 0, 0);
        openList();
        QWidget* viewport = m_list->view()->viewport();
        // The pointer shows a hand over a button, as over a button widget.
        QTest::mouseMove(viewport, m_list->buttonRect(0, HistoryListDelegate::Button::Delete).center());
        QTRY_COMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(
            viewport,
            HistoryListDelegate::nameRect(m_list->view()->visualRect(m_list->model()->index(0))).center());
        QTRY_COMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
        // A click counts only when press and release hit the same button. Pressing on View and
        // releasing on Edit must trigger neither, so the stack stays at 0 and no dialog opens.
        QTest::mousePress(viewport, Qt::LeftButton, {},
                          m_list->buttonRect(0, HistoryListDelegate::Button::View).center());
        QTest::mouseRelease(viewport, Qt::LeftButton, {},
                            m_list->buttonRect(0, HistoryListDelegate::Button::Edit).center());
        QCOMPARE(m_controller->appState().historyStackIndex, 0);
        QVERIFY(m_list->openDeleteDialog() == nullptr);
        // Keys act on the current row: Return views it, F2 edits it, Delete asks to delete it.
        m_list->view()->setFocus();
        // The keys have no position of their own, so a current row must be set before the first
        // one is sent.
        m_list->view()->setCurrentIndex(m_list->model()->index(0));
        QTest::keyClick(m_list->view(), Qt::Key_Delete);
        QVERIFY(m_list->openDeleteDialog() != nullptr);
        m_list->openDeleteDialog()->cancelButton()->click();
        QTest::keyClick(m_list->view(), Qt::Key_F2);
        QCOMPARE(m_controller->appState().historyStackIndex, 2);
        // Goes back to the list first, so that the 1 checked after Return can only come from that
        // key.
        m_controller->updateHistoryStackIndex(0);
        QTest::keyClick(m_list->view(), Qt::Key_Return);
        QCOMPARE(m_controller->appState().historyStackIndex, 1);
    }

    // The list follows the store: a rename repaints one row, nothing is read again.
    void renameAndDeleteFollowTheStore() {
        storeScan(QStringLiteral("first"), 1, 0, 0);
        History renamed = storeScan(QStringLiteral("second"), 0, 1, 0);
        const History deleted = storeScan(QStringLiteral("third"), 0, 0, 1);
        openList();
        // Created after the first load, so that only resets caused by the changes below are
        // counted.
        QSignalSpy resets(m_list->model(), &QAbstractItemModel::modelReset);
        LocalDbServices local;
        // The record returned by storeScan is changed and written back, so the update addresses
        // the same scan and its place in the order stays.
        renamed.scanName = QStringLiteral("second, renamed");
        await(local.updateHistory(renamed));
        // The store's notice reaches the list on a later turn of the event loop.
        QTRY_COMPARE(m_list->shownScanNames(),
                     (QStringList{QStringLiteral("third"), QStringLiteral("second, renamed"),
                                  QStringLiteral("first")}));
        await(local.deleteScan(deleted));
        QTRY_COMPARE(m_list->shownScanNames(),
                     (QStringList{QStringLiteral("second, renamed"), QStringLiteral("first")}));
        // Read before everything is deleted: only the rename and the single deletion are promised
        // to work without a reset.
        QCOMPARE(resets.count(), 0);
        // The two scans left hold one abiotic and one diseased finding, which makes 2; with the
        // third scan there were three scans and three findings. The total is awaited because it
        // follows the deletion later.
        QTRY_COMPARE(m_controller->appState().totalDiagnosis, std::optional<qint64>(2));
        QCOMPARE(m_controller->appState().totalCropStress, 2);
        await(local.deleteAllScan());
        QTRY_COMPARE(m_list->shownMessage(), QStringLiteral("No history available"));
    }
};

// Supplies a main() with an application object, which the widgets, fonts and tool tips above need.
QTEST_MAIN(TestHistoryListDelegate)
#include "tst_history_list_delegate.moc"
