#include "Pages/history_detail_tabs/HistoryDetailsTab.h"

#include "Pages/history_detail_tabs/HistoryImageCardsList.h"
#include "Pages/map_display/MapDisplay.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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
    painter.fillPath(bar, QColor(0xff, 0xc1, 0x07));
}

void SplitDragHandle::mousePressEvent(QMouseEvent* event) {
    m_last = event->globalPosition();
}

void SplitDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF delta = event->globalPosition() - m_last;
    m_last = event->globalPosition();
    // A horizontal drag: only the horizontal part of the movement counts.
    Q_EMIT dragged(delta.x(), 0.0);
}

HistoryDetailsTab::HistoryDetailsTab(MainController& controller, std::optional<QString> filterKey,
                                     QWidget* parent)
    : QWidget(parent), m_controller(controller), m_layout(new QHBoxLayout(this)),
      m_cards(new HistoryImageCardsList(controller, std::move(filterKey), 0, this)),
      m_handle(new SplitDragHandle(this)), m_map(new MapDisplay(controller, this)) {
    m_layout->setContentsMargins(0, 0, 5, 0);
    m_layout->setSpacing(4);
    m_layout->addWidget(m_cards, m_listFlex);
    m_layout->addWidget(m_handle, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_map, m_mapFlex);
    connect(m_handle, &SplitDragHandle::dragged, this, &HistoryDetailsTab::onDragUpdate);
}

void HistoryDetailsTab::refresh() {
    m_layout->setStretch(0, m_listFlex);
    m_layout->setStretch(2, m_mapFlex);
    m_cards->build(m_cardSizeIncrease);
}

void HistoryDetailsTab::onDragUpdate(double dx, double dy) {
    const int distance = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    qDebug() << m_listFlex - 100;
    if (dx < 0) {
        qDebug() << "left drag";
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
        return;
    }
    refresh();
}

HistoryDetailsTab* AllHistoryDetails(MainController& controller, QWidget* parent) {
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
