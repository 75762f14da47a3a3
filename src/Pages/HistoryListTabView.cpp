#include "Pages/HistoryListTabView.h"

#include "Controllers/MainController.h"
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"
#include "Pages/scan_export/ScanExportButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

HistoryListTabView::HistoryListTabView(MainController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_tabs(new QTabWidget(this)),
      m_confidence(new QSlider(Qt::Horizontal)), m_confidenceValue(new QLabel) {
    setObjectName(QStringLiteral("historyListTabView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    m_pages = {AllHistoryDetails(controller), AbioticHistoryDetails(controller),
               DiseasedHistoryDetails(controller), PestHistoryDetails(controller)};
    for (HistoryDetailsTab* page : std::as_const(m_pages)) {
        m_tabs->addTab(page, QString());
    }
    auto* threshold = new QWidget;
    threshold->setObjectName(QStringLiteral("confidenceThreshold"));
    auto* row = new QHBoxLayout(threshold);
    row->setContentsMargins(8, 0, 12, 0);
    auto* caption = new QLabel(QStringLiteral("Hide below confidence"), threshold);
    caption->setProperty("tone", QStringLiteral("status"));
    m_confidence->setParent(threshold);
    m_confidence->setObjectName(QStringLiteral("confidenceSlider"));
    m_confidence->setRange(0, 100);
    m_confidence->setSingleStep(5);
    m_confidence->setPageStep(10);
    m_confidence->setFixedWidth(140);
    m_confidence->setToolTip(QStringLiteral("Confidence the AI service gave a detection; the stored scan "
                                            "and its counts do not change"));
    m_confidenceValue->setParent(threshold);
    m_confidenceValue->setObjectName(QStringLiteral("confidenceValue"));
    m_confidenceValue->setProperty("tone", QStringLiteral("status"));
    m_confidenceValue->setMinimumWidth(
        QFontMetrics(m_confidenceValue->font()).horizontalAdvance(confidenceText(100)) + 4);
    row->addWidget(caption);
    row->addWidget(m_confidence);
    row->addWidget(m_confidenceValue);
    // The right corner holds the export action.
    m_tabs->setCornerWidget(threshold, Qt::TopLeftCorner);
    m_tabs->setCornerWidget(new ScanExportButton(controller, m_tabs), Qt::TopRightCorner);
    const int start = qRound(controller.appState().detectionConfidenceThreshold * 100);
    m_confidence->setValue(start);
    m_confidenceValue->setText(confidenceText(start));
    connect(m_confidence, &QSlider::valueChanged, this, &HistoryListTabView::setConfidencePercent);
    layout->addWidget(m_tabs);
    // Only the tab on show is built, as it is chosen: it is the one whose positions the map shows.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) {
            m_pages[index]->refresh();
        }
    });
    refresh();
}

QString HistoryListTabView::confidenceText(int percent) {
    return QString::number(percent / 100.0, 'f', 2);
}

void HistoryListTabView::setConfidencePercent(int percent) {
    if (m_confidence->value() != percent) {
        m_confidence->setValue(percent); // comes back here
        return;
    }
    m_confidenceValue->setText(confidenceText(percent));
    m_controller.appState().detectionConfidenceThreshold = percent / 100.0;
    // In memory only: the tab on show picks its cards again, the others when they are chosen.
    m_pages[m_tabs->currentIndex()]->refresh();
}

void HistoryListTabView::refresh() {
    const History& selected = m_controller.appState().selectedHistory;
    m_tabs->setTabText(0, QStringLiteral("All Cases"));
    m_tabs->setTabText(1, QString::number(selected.totalAbiotic) + QStringLiteral(" counts of Abiotic"));
    m_tabs->setTabText(2, QString::number(selected.totalDiseased) + QStringLiteral(" counts of Diseased"));
    m_tabs->setTabText(3, QString::number(selected.totalPest) + QStringLiteral(" counts of Insect"));
    m_pages[m_tabs->currentIndex()]->refresh();
}
