/*
 * Shows the scan list, the detail tabs or the edit page according to the history index in the
 * shared application state. The widgets do not switch pages themselves: the back arrow changes the
 * controller's index, and refresh(), connected to the controller's update signal, brings the stack
 * and all three pages in line. Search text reaches the list through a debounced handler, while the
 * sync button first checks the connection and then runs the action given by the owner.
 */
#include "Layouts/HistoryLayout.h"

#include "Controllers/MainController.h"
#include "Pages/HistoryEdit.h"
#include "Pages/HistoryList.h"
#include "Pages/HistoryListTabView.h"
#include "Themes/dark.h"
#include "Utils/controller_bindings.h"
#include "Utils/internet_connectivity_checker.h"
#include "Utils/rate_limitters.h"
#include "controls/SearchInputField.h"
#include "controls/drawnIcon.h"
#include "controls/snackbars.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Silent unless enabled (QT_LOGGING_RULES="verdalis.pages.*.info=true"): which page shows, of which scan.
Q_LOGGING_CATEGORY(lcHistoryPages, "verdalis.pages.history", QtWarningMsg)

void logShownPage(int index, const History& selected) {
    if (index == 0) {
        qCInfo(lcHistoryPages) << "showing the list";
        return;
    }
    // A scan without an id is logged as 0.
    qCInfo(lcHistoryPages).noquote() << "showing the" << (index == 1 ? "details" : "edit page") << "of scan"
                                     << selected.id.value_or(0) << selected.scanName;
}

QIcon backArrowIcon() {
    return drawnIcon(32, [&](QPainter& painter) {
        painter.setPen(QPen(Dark::icon, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(6, 16), QPointF(26, 16));
        painter.drawLine(QPointF(6, 16), QPointF(14, 8));
        painter.drawLine(QPointF(6, 16), QPointF(14, 24));
    });
}

QIcon syncIcon() {
    return drawnIcon(32, [&](QPainter& painter) {
        const QColor grey(0x9e, 0x9e, 0x9e);
        painter.setPen(QPen(grey, 3, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree. The two arcs run from 30 to 180 and from 210 to
        // 360 degrees, leaving two gaps of 30 degrees.
        painter.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 150 * 16);
        painter.drawArc(QRectF(6, 6, 20, 20), 210 * 16, 150 * 16);
        // The ticks start where the arcs do: on a circle of radius 10 around (16, 16), 30 degrees
        // lies at about (24.7, 11) and 210 degrees at about (7.3, 21).
        painter.drawLine(QPointF(24.7, 11), QPointF(25, 4));
        painter.drawLine(QPointF(7.3, 21), QPointF(7, 28));
    });
}

// The pointer is taken by value so that it lives in the coroutine frame, and it turns null if the
// page is destroyed during the connectivity check.
QCoro::Task<> runSync(QPointer<HistoryLayout> layout) {
    auto checking = checkConnectivity();
    const bool online = co_await checking;
    if (!layout) {
        co_return;
    }
    if (online) {
        // The action is optional and empty by default; calling an empty std::function would throw.
        if (layout->handleSyncData()) {
            layout->handleSyncData()();
        }
    } else {
        showSimpleSnackBar(layout, QStringLiteral("No Internet Connection"));
    }
}

} // namespace

HistoryLayout::HistoryLayout(std::function<void()> handleSyncData, QWidget* parent,
                             HistoryListModel* sharedScans)
    : HistoryLayout(ControllerBindings::instance().mainController(), std::move(handleSyncData), parent,
                    sharedScans) {}

// Members are initialised in the order the class declares them, so m_pages must stay declared
// before the three pages that receive it as parent.
HistoryLayout::HistoryLayout(MainController& controller, std::function<void()> handleSyncData,
                             QWidget* parent, HistoryListModel* sharedScans)
    : QWidget(parent), m_controller(controller), m_handleSyncData(std::move(handleSyncData)),
      m_back(new QToolButton(this)),
      m_search(new SearchInputField([this](const QString& text) { onSearchChanged(text); }, this)),
      m_sync(new QPushButton(syncIcon(), QStringLiteral("Sync Data"), this)),
      m_pages(new QStackedWidget(this)), m_list(new HistoryList(controller, QString(), m_pages, sharedScans)),
      m_tabView(new HistoryListTabView(controller, m_pages)), m_edit(new HistoryEdit(controller, m_pages)) {
    setObjectName(QStringLiteral("historyLayout"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    auto* bar = new QHBoxLayout;
    m_back->setObjectName(QStringLiteral("historyBackButton"));
    m_back->setIcon(backArrowIcon());
    m_back->setIconSize(QSize(16, 16));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_sync->setObjectName(QStringLiteral("syncDataButton"));
    m_sync->setFlat(true);
    m_sync->setCursor(Qt::PointingHandCursor);
    bar->addWidget(m_back);
    bar->addStretch();
    bar->addWidget(m_search);
    bar->addSpacing(12);
    bar->addWidget(m_sync);
    layout->addLayout(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("tone", QStringLiteral("quietDivider"));
    layout->addWidget(divider);
    // The positions are the values of historyStackIndex: 0 the list, 1 the details, 2 the edit
    // page. logShownPage() and goBack() count on this order.
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_tabView);
    m_pages->addWidget(m_edit);
    layout->addWidget(m_pages, 1);

    connect(m_back, &QToolButton::clicked, this, &HistoryLayout::goBack);
    connect(m_sync, &QPushButton::clicked, this, &HistoryLayout::syncData);
    connect(&m_controller, &MainController::applicationStateUpdated, this, &HistoryLayout::refresh);
    // The shared index may already point past the list when this page is built, so it is taken
    // over here instead of assuming 0.
    m_pages->setCurrentIndex(m_controller.appState().historyStackIndex);
    logShownPage(m_pages->currentIndex(), m_controller.appState().selectedHistory);
}

// Runs on each application state update and after a search is applied. The hidden pages are
// refreshed too, so they are current when they come to the front.
void HistoryLayout::refresh() {
    const int index = m_controller.appState().historyStackIndex;
    // Compared before the stack is switched; afterwards the two would be equal and no change would
    // be logged.
    if (index != m_pages->currentIndex()) {
        logShownPage(index, m_controller.appState().selectedHistory);
    }
    m_pages->setCurrentIndex(index);
    // Uses the last applied search, not the field's present content, so a state update in the
    // middle of typing does not filter by a half-typed word.
    m_list->build(m_searchText);
    m_tabView->refresh();
    m_edit->refresh();
}

void HistoryLayout::onSearchChanged(const QString& text) {
    // Typing is applied on the list only; on the other pages it stays in the field.
    if (m_controller.appState().historyStackIndex != 0) {
        return;
    }
    if (!m_handleSearch) {
        // Made at the first use and then kept, so that successive keystrokes go through one
        // debounced handler and not a new one each.
        m_handleSearch = debounce<QString>([this](QString applied) {
            m_searchText = applied;
            refresh();
        });
    }
    m_handleSearch(text);
}

// Goes back one level at a time, from 2 to 1 to 0, and does nothing on the list. Only the
// controller's index changes here; refresh() moves the stack.
void HistoryLayout::goBack() {
    const int index = m_controller.appState().historyStackIndex;
    if (index != 0) {
        m_controller.updateHistoryStackIndex(index - 1);
    }
}

void HistoryLayout::syncData() {
    // Not awaited: the click returns while the connectivity check is still running.
    runSync(this);
}
