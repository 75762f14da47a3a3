#include "Pages/HistoryListTabView.h"

#include "Controllers/MainController.h"
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"
#include "Pages/scan_export/ScanExportButton.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

HistoryListTabView::HistoryListTabView(MainController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_tabs(new QTabWidget(this)) {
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
    m_tabs->setCornerWidget(new ScanExportButton(controller, m_tabs), Qt::TopRightCorner);
    layout->addWidget(m_tabs);
    // Only the tab on show is built, as it is chosen: it is the one whose positions the map shows.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) {
            m_pages[index]->refresh();
        }
    });
    refresh();
}

void HistoryListTabView::refresh() {
    const History& selected = m_controller.appState().selectedHistory;
    m_tabs->setTabText(0, QStringLiteral("All Cases"));
    m_tabs->setTabText(1, QString::number(selected.totalAbiotic) + QStringLiteral(" counts of Abiotic"));
    m_tabs->setTabText(2, QString::number(selected.totalDiseased) + QStringLiteral(" counts of Diseased"));
    m_tabs->setTabText(3, QString::number(selected.totalPest) + QStringLiteral(" counts of Insect"));
    m_pages[m_tabs->currentIndex()]->refresh();
}
