/*
 * Shows the selected scan as four tabs of cards under a header whose slider sets a confidence
 * threshold. The threshold is kept in the app state, so the pages and the labels work from one
 * value. A slider move or refresh() raises m_generation, starts relabel() for the counts and
 * refreshes the current page. relabel() may wait for stored detections, so the labels can change
 * after that call has returned, and a run that waited writes them only if its number is still the
 * latest.
 */
#include "Pages/HistoryListTabView.h"

#include "Controllers/MainController.h"
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"
#include "Pages/scan_export/ScanExportButton.h"
#include "Utils/history_card_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTabView, "verdalis.history.tabs")

HistoryListTabView::HistoryListTabView(MainController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_scanName(new QLabel(this)), m_scanDate(new QLabel(this)),
      m_tabs(new QTabWidget(this)), m_confidence(new QSlider(Qt::Horizontal)), m_confidenceValue(new QLabel) {
    setObjectName(QStringLiteral("historyListTabView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_scanName->setObjectName(QStringLiteral("scanNameHeading"));
    // Without this, QLabel would guess the format, and a name containing tags would be shown as
    // markup.
    m_scanName->setTextFormat(Qt::PlainText);
    QFont heading = m_scanName->font();
    heading.setPixelSize(18);
    heading.setBold(true);
    m_scanName->setFont(heading);
    // A long name gives way to the slider rather than pushing it out of the window.
    m_scanName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_scanDate->setObjectName(QStringLiteral("scanDateText"));
    m_scanDate->setProperty("tone", QStringLiteral("status"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    // The order fixes the tab indexes: showCounts() writes to 1, 2 and 3 by number, and m_pages is
    // indexed by the current tab.
    m_pages = {AllHistoryDetails(controller), AbioticHistoryDetails(controller),
               DiseasedHistoryDetails(controller), PestHistoryDetails(controller)};
    for (HistoryDetailsTab* page : std::as_const(m_pages)) {
        // Titles stay empty until refresh() and showCounts() set them. Adding the first page also
        // makes it current, but currentChanged is connected further down, so no page is refreshed
        // yet.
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
    // Reserves room for "1.00" plus 4 pixels, so the slider does not shift as the digits change.
    m_confidenceValue->setMinimumWidth(
        QFontMetrics(m_confidenceValue->font()).horizontalAdvance(confidenceText(100)) + 4);
    row->addWidget(caption);
    row->addWidget(m_confidence);
    row->addWidget(m_confidenceValue);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 0, 0);
    header->setSpacing(12);
    header->addWidget(m_scanName, 1);
    header->addWidget(m_scanDate);
    header->addWidget(threshold);
    layout->addLayout(header);
    // The tabs have the width to themselves but for the export action at their end.
    m_tabs->setCornerWidget(new ScanExportButton(controller, m_tabs), Qt::TopRightCorner);
    // Rounding matters: 0.29 * 100 in double arithmetic falls just short of 29, and cutting it off
    // would start the slider at 28. The value is set before valueChanged is connected, so starting
    // up does not write the threshold back or relabel twice.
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

// Serves both the slider's signal and direct callers. Called with 55 while the slider stands at
// 40, it moves the slider, whose signal enters again with 55, and that second pass does the work.
// QSlider clamps to 0-100, so 150 ends up as 100, or does nothing if the slider is already there.
void HistoryListTabView::setConfidencePercent(int percent) {
    if (m_confidence->value() != percent) {
        m_confidence->setValue(percent); // comes back here
        return;
    }
    m_confidenceValue->setText(confidenceText(percent));
    // Must come before relabel(), which reads the threshold from the state as soon as it starts.
    m_controller.appState().detectionConfidenceThreshold = percent / 100.0;
    // In memory only: the tab on show picks its cards again, the others when they are chosen.
    relabel(++m_generation);
    m_pages[m_tabs->currentIndex()]->refresh();
}

void HistoryListTabView::refresh() {
    const History& selected = m_controller.appState().selectedHistory;
    m_scanName->setText(selected.scanName);
    m_scanName->setToolTip(selected.scanName);
    m_scanDate->setText(selected.timestamp.isValid() ? historyTimestampText(selected.timestamp) : QString());
    // The first tab carries no count, so its label is set here and showCounts() leaves it alone.
    m_tabs->setTabText(0, QStringLiteral("All Cases"));
    relabel(++m_generation);
    m_pages[m_tabs->currentIndex()]->refresh();
}

void HistoryListTabView::showCounts(const ConditionTotals& totals) {
    m_tabs->setTabText(1, QString::number(totals.abiotic) + QStringLiteral(" counts of Abiotic"));
    m_tabs->setTabText(2, QString::number(totals.diseased) + QStringLiteral(" counts of Diseased"));
    m_tabs->setTabText(3, QString::number(totals.pest) + QStringLiteral(" counts of Insect"));
}

// Runs at once up to the co_await and finishes later from the event loop; callers drop the task
// and do not wait for it.
QCoro::Task<> HistoryListTabView::relabel(int generation) {
    // A copy, because the selection in the app state can change while the detections are being
    // read.
    const History selected = m_controller.appState().selectedHistory;
    const double threshold = m_controller.appState().detectionConfidenceThreshold;
    // With no threshold, or a scan without an id to look up, nothing has to be read, so the labels
    // are set before the caller continues. The 0.0 passed on means that a scan without an id is
    // counted unfiltered even when the slider is above zero.
    if (threshold <= 0.0 || !selected.id) {
        showCounts(totalsAtConfidence(selected, {}, 0.0));
        Q_EMIT countsShown();
        co_return;
    }
    // The view can be destroyed during the wait; this pointer then turns null.
    QPointer<HistoryListTabView> self(this);
    QMap<qint64, QList<Detection>> detections;
    try {
        auto reading = m_localDb.getDetectionsForHistory(*selected.id);
        detections = co_await reading;
    } catch (const std::exception& error) {
        // The stored totals then; the cards say what they could read.
        qCWarning(lcTabView) << "reading the detections failed:" << error.what();
    }
    // self is tested first, since m_generation is a member of the view. If run 5 is still reading
    // when the slider starts run 6, run 5 finds 6 here and leaves without touching the labels or
    // emitting countsShown().
    if (!self || generation != m_generation) {
        co_return;
    }
    showCounts(totalsAtConfidence(selected, detections, threshold));
    Q_EMIT countsShown();
}
