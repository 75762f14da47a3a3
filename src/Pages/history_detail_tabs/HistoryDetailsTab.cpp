/*
 * Shows a card list and a map side by side, with a bar between them that moves the split. Mouse
 * moves on the bar become dragged() steps, which onDragUpdate() books on two flex values;
 * refresh() then places the panes and rebuilds the cards. The flex values always add up to 300,
 * and the cards' size increase follows the list's share. The constructor starts no build of the
 * cards: that takes a call to refresh().
 */
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"

#include "Pages/history_detail_tabs/HistoryImageCardsList.h"
#include "Pages/map_display/MapDisplay.h"

#include "Themes/dark.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

SplitDragHandle::SplitDragHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splitDragHandle"));
    setFixedSize(10, 40);
    setCursor(Qt::SizeHorCursor);
}

void SplitDragHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(bar, Dark::amber);
}

void SplitDragHandle::mousePressEvent(QMouseEvent* event) {
    // The baseline for the first move, which would otherwise be measured from the end of the
    // previous drag.
    m_last = event->globalPosition();
}

void SplitDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Global coordinates, because the handle itself moves during the drag and local ones would
    // shift with it.
    const QPointF delta = event->globalPosition() - m_last;
    m_last = event->globalPosition();
    // A horizontal drag: only the horizontal part of the movement counts.
    Q_EMIT dragged(delta.x(), 0.0);
}

HistoryDetailsTab::HistoryDetailsTab(MainController& controller, std::optional<QString> filterKey,
                                     QWidget* parent)
    : QWidget(parent), m_controller(controller),
      m_cards(new HistoryImageCardsList(controller, std::move(filterKey), 0, this)),
      m_handle(new SplitDragHandle(this)), m_map(new MapDisplay(controller, this)) {
    connect(m_handle, &SplitDragHandle::dragged, this, &HistoryDetailsTab::onDragUpdate);
}

namespace {
constexpr int kPaneSpacing = 4;
constexpr int kRightMargin = 5;
} // namespace

int HistoryDetailsTab::listPaneWidth() const {
    const int available = width() - kRightMargin - m_handle->width() - 2 * kPaneSpacing;
    if (available <= 0) {
        return 0;
    }
    // The flex values at the start split the width 1 : 2; a drag then moves the split pixel by pixel.
    const int start = static_cast<int>(std::lround(available * 100.0 / 300.0));
    // At a width of 1000 the panes share 977 pixels: the list starts at 326, and a list flex of
    // 150 makes it 376. The clamp matters on a narrow tab, where the flex offset can exceed the
    // room there is.
    return std::clamp(start + (m_listFlex - 100), 0, available);
}

void HistoryDetailsTab::placePanes() {
    const int list = listPaneWidth();
    const int available = std::max(0, width() - kRightMargin - m_handle->width() - 2 * kPaneSpacing);
    m_cards->setGeometry(0, 0, list, height());
    const int handleX = list + kPaneSpacing;
    m_handle->move(handleX, (height() - m_handle->height()) / 2);
    const int mapX = handleX + m_handle->width() + kPaneSpacing;
    m_map->setGeometry(mapX, 0, available - list, height());
}

void HistoryDetailsTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only geometry changes here; a rebuild would read the images again on each resize.
    placePanes();
}

void HistoryDetailsTab::refresh() {
    placePanes();
    m_cards->build(m_cardSizeIncrease);
}

void HistoryDetailsTab::onDragUpdate(double dx, double dy) {
    const int distance = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    qDebug() << m_listFlex - 100;
    if (dx < 0) {
        qDebug() << "left drag";
        // Tested before the step, so one step can pass 100: from 110, a step of 30 ends at 80 with
        // a size increase of -20. Left drags then do nothing until the list has grown past 100
        // again.
        if (m_listFlex > 100) {
            // Bounded so the shrinking pane keeps a flex of at least 1.
            const int step = std::min(distance, m_listFlex - 1);
            m_listFlex -= step;
            m_mapFlex += step;
            m_cardSizeIncrease = m_listFlex - 100;
        }
    } else if (dx > 0) {
        qDebug() << "right drag";
        if (m_mapFlex > 100) {
            const int step = std::min(distance, m_mapFlex - 1);
            m_listFlex += step;
            m_mapFlex -= step;
            m_cardSizeIncrease = m_listFlex - 100;
        }
    } else {
        // Without horizontal movement the split stands, so the rebuild is spared.
        return;
    }
    refresh();
}

HistoryDetailsTab* AllHistoryDetails(MainController& controller, QWidget* parent) {
    // No filter key; with a null parent the caller owns the tab.
    return new HistoryDetailsTab(controller, std::nullopt, parent);
}

HistoryDetailsTab* AbioticHistoryDetails(MainController& controller, QWidget* parent) {
    return new HistoryDetailsTab(controller, QStringLiteral("isAbiotic"), parent);
}

HistoryDetailsTab* DiseasedHistoryDetails(MainController& controller, QWidget* parent) {
    return new HistoryDetailsTab(controller, QStringLiteral("isDiseased"), parent);
}

HistoryDetailsTab* PestHistoryDetails(MainController& controller, QWidget* parent) {
    return new HistoryDetailsTab(controller, QStringLiteral("isPest"), parent);
}
