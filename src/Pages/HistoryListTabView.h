#pragma once

#include "Utils/detection_threshold.h"
#include "services/LocalDbServices.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class HistoryDetailsTab;
class MainController;
class QLabel;
class QSlider;
class QTabWidget;

// The detail tabs of the selected scan under a header with its name and date: all images, and those
// with abiotic, disease and pest findings, each with its count in the label. The tab last chosen stays
// chosen. In the header, a slider hides the images whose kept detections all fall below a confidence
// (0, the start, hides none); the counts follow it.
class HistoryListTabView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryListTabView(MainController& controller, QWidget* parent = nullptr);

    // Relabels the tabs and builds the tab on show again.
    void refresh();
    QTabWidget* tabs() const { return m_tabs; }
    HistoryDetailsTab* page(int index) const { return m_pages.at(index); }
    QSlider* confidenceSlider() const { return m_confidence; }
    QLabel* scanNameHeading() const { return m_scanName; }
    QLabel* scanDateText() const { return m_scanDate; }
    // The threshold in hundredths, as the slider sets it.
    void setConfidencePercent(int percent);
    static QString confidenceText(int percent);

Q_SIGNALS:
    // The tab labels show the counts at the current threshold.
    void countsShown();

private:
    void showCounts(const ConditionTotals& totals);
    QCoro::Task<> relabel(int generation);

    MainController& m_controller;
    LocalDbServices m_localDb;
    int m_generation = 0;
    QLabel* m_scanName;
    QLabel* m_scanDate;
    QTabWidget* m_tabs;
    QSlider* m_confidence;
    QLabel* m_confidenceValue;
    QList<HistoryDetailsTab*> m_pages;
};
