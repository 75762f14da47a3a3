#pragma once

#include <QList>
#include <QWidget>

class HistoryDetailsTab;
class MainController;
class QLabel;
class QSlider;
class QTabWidget;

// The detail tabs of the selected scan: all images, and those with abiotic, disease and pest
// findings, each with its count in the label. The tab last chosen stays chosen. Beside the tabs, a
// slider hides the images whose kept detections all fall below a confidence (0, the start, hides none).
class HistoryListTabView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryListTabView(MainController& controller, QWidget* parent = nullptr);

    // Relabels the tabs and builds the tab on show again.
    void refresh();
    QTabWidget* tabs() const { return m_tabs; }
    HistoryDetailsTab* page(int index) const { return m_pages.at(index); }
    QSlider* confidenceSlider() const { return m_confidence; }
    // The threshold in hundredths, as the slider sets it.
    void setConfidencePercent(int percent);
    static QString confidenceText(int percent);

private:
    MainController& m_controller;
    QTabWidget* m_tabs;
    QSlider* m_confidence;
    QLabel* m_confidenceValue;
    QList<HistoryDetailsTab*> m_pages;
};
