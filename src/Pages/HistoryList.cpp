/*
 * Lists the stored scans that match a search text and turns clicks and keys on a row into opening,
 * editing or deleting its scan. The scans come from a shared model that is filled elsewhere, or
 * from an own model filled by load(). In the second case build() only asks for the read, the first
 * paint of the progress bar starts it, and the model's historyChanged signal then brings the rows
 * or a message on screen. Mouse events are filtered from the view's viewport and matched against
 * the button areas the delegate also paints. Reads and deletions are coroutines that may outlive
 * the list, so they check a QPointer after each wait before touching it.
 */
#include "Pages/HistoryList.h"

#include "Controllers/MainController.h"
#include "Utils/HistoryListModel.h"
#include "Utils/history_search.h"
#include "controls/HistoryDialogs.h"
#include "controls/snackbars.h"
#include "services/ThumbnailCache.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcHistoryList, "verdalis.history")

HistoryList::HistoryList(MainController& controller, const QString& searchText, QWidget* parent,
                         HistoryListModel* sharedScans)
    : QWidget(parent), m_controller(controller), m_searchText(searchText),
      m_sharedScans(sharedScans != nullptr), m_progress(new QProgressBar(this)), m_message(new QLabel(this)),
      m_model(sharedScans != nullptr ? sharedScans : new HistoryListModel(this)),
      m_delegate(new HistoryListDelegate(this)), m_view(new QListView(this)) {
    // An own model is a child of this list and goes with it; a shared one keeps its owner and must
    // outlive the list.
    setObjectName(QStringLiteral("historyList"));
    auto* layout = new QVBoxLayout(this);
    // With the rows' own gaps, 8 px above the first card and below the last.
    layout->setContentsMargins(0, 4, 0, 4);
    // An empty range turns the bar into a busy indicator, as the length of the read is unknown.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(160, 6);
    m_message->setObjectName(QStringLiteral("historyListMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);

    m_view->setObjectName(QStringLiteral("historyRows"));
    m_view->setFrameShape(QFrame::NoFrame);
    // Every row has the same height: the view places rows by arithmetic, whatever their number.
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events would come only while a button is held, and the hover marks
    // would not follow the pointer.
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    QPalette palette = m_view->palette();
    // The view fills its background with Base; taking the Window colour makes the gaps between the
    // cards blend with the page.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    m_view->setPalette(palette);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);
    // Three filters with separate jobs in eventFilter(): the viewport gives the mouse events, the
    // view the keys, and the progress bar the paint that starts the read.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    m_progress->installEventFilter(this);
    connect(m_view, &QListView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            onHistoryItemSelected(m_model->historyAt(index.row()));
        }
    });

    layout->addWidget(m_progress, 0, Qt::AlignCenter);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_view, 1);
    // Both stay hidden until an outcome is known, so an empty list never shows before the scans
    // have come.
    m_message->hide();
    m_view->hide();

    m_model->setSearchText(searchText);
    // An own model also updates the controller's totals here, and load() emits built() for it.
    // With a shared model a visible progress bar means this is the first delivery, which ends the
    // waiting; later changes only renew the outcome.
    connect(m_model, &HistoryListModel::historyChanged, this, [this] {
        if (!m_sharedScans) {
            initializeHistoryRelatedStateValues(m_model->allHistory());
        } else if (!m_progress->isHidden()) {
            // The home screen's read has come.
            m_progress->hide();
            tellUnreadableScans(m_model->unreadableScans());
            showOutcome();
            Q_EMIT built();
            return;
        }
        showOutcome();
    });
    // With a shared model that already has scans, built() is emitted within this call, before a
    // caller can have connected to it.
    build(searchText);
}

// Scans in memory are filtered and shown at once. Otherwise the list waits: for the shared model
// to fill, or for a read of its own. m_readWanted covers the time until the bar is painted and
// m_loading the time until the read ends, so repeated builds, as while the user types, ask for one
// read only.
void HistoryList::build(const QString& searchText) {
    m_searchText = searchText;
    m_model->setSearchText(searchText);
    if (m_model->hasHistory()) {
        if (m_sharedScans) {
            m_progress->hide();
            tellUnreadableScans(m_model->unreadableScans());
        }
        showOutcome();
        Q_EMIT built();
    } else if (m_sharedScans) {
        // The home screen's read fills the list.
        m_message->hide();
        m_progress->show();
    } else if (!m_loading && !m_readWanted) {
        // The read starts once the progress indicator is on screen: the first frame never shares
        // the machine with it.
        m_readWanted = true;
        m_message->hide();
        m_progress->show();
    }
}

// Returns the readable scans and leaves the two by-products, the damaged count and the checked
// classes, in members, from where load() hands them to the model.
QCoro::Task<QList<History>> HistoryList::readScanHistory() {
    QPointer<HistoryList> self(this);
    // The classes each scan's service checked come in the same read: the rows paint from memory.
    auto reading = m_localDb.getHistoryOverview();
    HistoryOverview read = co_await reading;
    // Damaged scans stay in the file for a later repair; the user is told how many are not shown.
    if (self) {
        m_unreadableScans = read.history.damaged.size();
        m_checkedClasses = std::move(read.checkedClasses);
    }
    co_return std::move(read.history.records);
}

// A count of 3 gives "3 scans could not be read and are not shown". Zero has no wording of its
// own; tellUnreadableScans() filters it out.
QString HistoryList::unreadableScansNotice(qsizetype count) {
    return count == 1 ? QStringLiteral("1 scan could not be read and is not shown")
                      : QStringLiteral("%1 scans could not be read and are not shown").arg(count);
}

QList<History> HistoryList::getFilteredHistory(const QList<History>& list) const {
    // The leading :: reaches the free function, which the member of the same name would otherwise
    // hide.
    return ::getFilteredHistory(list, m_searchText);
}

QString HistoryList::emptyHistoryFilter() const {
    return ::emptyHistoryFilter(m_searchText);
}

// The list is captured by copy, because the caller's reference may no longer hold when the timer
// fires. With this as context, the timer does nothing once the page is destroyed.
void HistoryList::initializeHistoryRelatedStateValues(const QList<History>& list) {
    // After the frame: the totals notify the bound screens, which must not rebuild mid-build.
    QTimer::singleShot(0, this, [this, list] {
        m_controller.updateTotalCropStress(list);
        m_controller.updateTotalDiagnosis(list);
    });
}

// Fills the own model. The service is renewed first if the last read failed, since the notices
// followed next must come from the service that does the reading.
QCoro::Task<> HistoryList::load() {
    QPointer<HistoryList> self(this);
    m_loading = true;
    if (m_failed) {
        // The database that failed to open is opened anew.
        m_localDb = LocalDbServices();
        m_failed = false;
    }
    // Notices from now on change the list once it is read; earlier ones are in the read.
    m_model->followNotices(m_localDb.notices());
    QList<History> all;
    bool failed = false;
    try {
        auto reading = readScanHistory();
        all = co_await reading;
    } catch (const std::exception& error) {
        qCWarning(lcHistoryList) << "reading the scans failed:" << error.what();
        failed = true;
    }
    // From here on the members may be used only if the page survived the wait, so this test stands
    // before all of them, also on the failure path.
    if (!self) {
        co_return;
    }
    m_loading = false;
    m_progress->hide();
    if (failed) {
        // The flag keeps showOutcome() from replacing the failure message. As m_loading is already
        // cleared and the model has no scans, the next build() asks for a new read.
        m_failed = true;
        m_model->followNotices(nullptr);
        showMessage(QStringLiteral("Something went wrong"), QString());
        Q_EMIT built();
        co_return;
    }
    // The count goes in first, so it is in place when the scans arrive. Nothing here shows the
    // rows: that is left to the historyChanged handler.
    m_model->setUnreadableScans(m_unreadableScans);
    m_model->setHistory(std::move(all), std::exchange(m_checkedClasses, {}));
    tellUnreadableScans(m_unreadableScans);
    Q_EMIT built();
}

void HistoryList::tellUnreadableScans(qsizetype count) {
    // Once for each list shown, as each read of its own told it.
    if (count > 0 && !m_unreadableTold) {
        m_unreadableTold = true;
        showSimpleSnackBar(this, unreadableScansNotice(count), {SnackBarColors::red});
    }
}

// Does nothing after a failure or before any scans are there, so the failure message or the
// progress bar stays. Scans without a matching row give the empty-filter message; otherwise the
// rows replace it.
void HistoryList::showOutcome() {
    if (m_failed || !m_model->hasHistory()) {
        return;
    }
    if (m_model->rowCount() == 0) {
        // Grey at 20 px, from the theme.
        showMessage(emptyHistoryFilter(), QStringLiteral("emptyList"));
        return;
    }
    m_message->hide();
    m_view->show();
}

void HistoryList::showMessage(const QString& text, const QString& tone) {
    m_view->hide();
    // Style sheet rules that depend on a property are matched when a widget is polished, so a
    // changed tone shows only after polishing again. An unchanged tone skips that work.
    if (m_message->property("tone").toString() != tone) {
        m_message->setProperty("tone", tone);
        m_message->style()->unpolish(m_message);
        m_message->style()->polish(m_message);
    }
    m_message->setText(text);
    m_message->show();
}

QStringList HistoryList::shownScanNames() const {
    QStringList names;
    // isHidden() tells whether the view itself was hidden, so the answer is right even while the
    // whole page is not on screen; isVisible() would be false then.
    if (m_view->isHidden()) {
        return names;
    }
    names.reserve(m_model->rowCount());
    for (int row = 0; row < m_model->rowCount(); ++row) {
        names.append(m_model->historyAt(row).scanName);
    }
    return names;
}

QString HistoryList::shownMessage() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

// The bar also shows while a shared model is awaited, which m_loading does not cover.
bool HistoryList::isLoading() const {
    return !m_progress->isHidden();
}

QRect HistoryList::buttonRect(int row, HistoryListDelegate::Button button) const {
    if (row < 0 || row >= m_model->rowCount()) {
        return {};
    }
    // The row's rectangle is in viewport coordinates, so the result moves as the list is scrolled.
    return HistoryListDelegate::buttonRect(m_view->visualRect(m_model->index(row)), button);
}

// The stored hover and press indexes become invalid when their row is removed, and such an index
// is passed over here.
void HistoryList::updateRow(const QModelIndex& index) {
    if (index.isValid()) {
        m_view->viewport()->update(m_view->visualRect(index));
    }
}

bool HistoryList::eventFilter(QObject* watched, QEvent* event) {
    // Swapping the two flags in one step leaves no gap in which build() could ask for a second
    // read. The zero timer lets this paint finish first, and the event is passed on so that the
    // bar is drawn.
    if (watched == m_progress && event->type() == QEvent::Paint && m_readWanted) {
        m_readWanted = false;
        m_loading = true;
        QTimer::singleShot(0, this, [this] { load(); });
    }
    if (watched == m_view->viewport()) {
        // True swallows the event; otherwise the view handles it as usual.
        return handleMouse(event) || QWidget::eventFilter(watched, event);
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        // Return opens the current row (the view reports it as activated); these two do the rest.
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && (key == Qt::Key_Delete || key == Qt::Key_F2)) {
            runAction(key == Qt::Key_Delete ? HistoryListDelegate::Button::Delete
                                            : HistoryListDelegate::Button::Edit,
                      m_model->historyAt(current.row()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Follows hover and press over the painted buttons, which are no widgets. An action runs only when
// a left press and its release hit the same button of the same row.
bool HistoryList::handleMouse(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_view->indexAt(position);
        m_delegate->setHoverPosition(position);
        const bool overButton =
            index.isValid() && HistoryListDelegate::buttonAt(m_view->visualRect(index), position).has_value();
        m_view->viewport()->setCursor(overButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (index != m_hoverIndex) {
            updateRow(m_hoverIndex);
        }
        m_hoverIndex = index;
        // The row is repainted even if the pointer stayed in it, as it may have moved from one
        // button to another. The row it left has been renewed above.
        updateRow(index);
        return false;
    }
    case QEvent::Leave:
        m_delegate->setHoverPosition(std::nullopt);
        updateRow(m_hoverIndex);
        m_hoverIndex = QPersistentModelIndex();
        return false;
    // A double click arrives as press, release, double click, release. The first pair runs the
    // action; the double click is swallowed without arming a button, so the last release finds
    // none and the action runs once.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_view->indexAt(mouse->position().toPoint());
        const std::optional<HistoryListDelegate::Button> button =
            index.isValid()
                ? HistoryListDelegate::buttonAt(m_view->visualRect(index), mouse->position().toPoint())
                : std::nullopt;
        if (!button) {
            return false;
        }
        // Only the left button arms; a right press on a button is swallowed without effect.
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_pressedIndex = index;
            m_pressedButton = button;
            m_delegate->setPressed(index, button);
            updateRow(index);
        }
        // A button takes its own presses: the row under it neither becomes current nor opens.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressedButton) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Copied before the members are cleared. The clearing comes before the action, so no
        // button stays pressed behind a dialog or another page.
        const QModelIndex pressed = m_pressedIndex;
        const HistoryListDelegate::Button button = *m_pressedButton;
        m_pressedIndex = QPersistentModelIndex();
        m_pressedButton.reset();
        m_delegate->setPressed(QModelIndex(), std::nullopt);
        updateRow(pressed);
        const QModelIndex released = m_view->indexAt(mouse->position().toPoint());
        // The persistent index follows its row when rows move and turns invalid when it is
        // removed, so a list that changes during the press cannot make the action hit another
        // scan.
        if (mouse->button() == Qt::LeftButton && pressed.isValid() && released == pressed &&
            HistoryListDelegate::buttonAt(m_view->visualRect(released), mouse->position().toPoint()) ==
                button) {
            runAction(button, m_model->historyAt(released.row()));
        }
        return true;
    }
    default:
        return false;
    }
}

void HistoryList::runAction(HistoryListDelegate::Button button, const History& history) {
    switch (button) {
    case HistoryListDelegate::Button::View:
        onHistoryItemSelected(history);
        break;
    case HistoryListDelegate::Button::Edit:
        onEditHistoryItemSelected(history);
        break;
    case HistoryListDelegate::Button::Delete:
        onDeleteHistoryItemSelected(history);
        break;
    }
}

// The scan is selected before the stack switches, so the page shown next finds it in the
// controller. Editing keeps the same order.
void HistoryList::onHistoryItemSelected(const History& history) {
    m_controller.updateSelectedHistory(history);
    m_controller.updateHistoryStackIndex(1);
}

void HistoryList::onEditHistoryItemSelected(const History& history) {
    m_controller.updateSelectedHistory(history);
    m_controller.updateHistoryStackIndex(2);
}

// The dialog's action holds its own copy of the scan, since the question may stay open long after
// the reference has gone.
void HistoryList::onDeleteHistoryItemSelected(const History& history) {
    // The name tells the user which scan goes.
    DeleteConfirmationDialog::ask(m_deleteDialog, this,
                                  QStringLiteral("Are you sure you want to delete this scan?"),
                                  QStringLiteral("This operation is not reversible"), history.scanName,
                                  [this, history] { return deleteScan(history); });
}

// The scan is taken by value to stay in the coroutine's frame through the wait, and the service is
// a local for the same reason: the list may be gone before the deletion ends.
QCoro::Task<bool> HistoryList::deleteScan(History history) {
    QPointer<HistoryList> self(this);
    LocalDbServices localDb;
    try {
        auto deleting = localDb.deleteScanWithImages(history);
        co_await deleting;
    } catch (const std::exception& error) {
        qCWarning(lcHistoryList) << "deleting the scan failed:" << error.what();
        if (self) {
            showSimpleSnackBar(self, QStringLiteral("Failed to delete scan"), {SnackBarColors::red});
        }
        co_return false;
    }
    removeStaleThumbnails();
    if (self) {
        // The controller is reached through a member, hence the check. The row is not removed
        // here: the list follows the store's notices for that.
        m_controller.updateApplicationState();
    }
    co_return true;
}
