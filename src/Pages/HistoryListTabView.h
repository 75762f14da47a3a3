#pragma once

#include <QList>
#include <QWidget>

class HistoryDetailsTab;
class MainController;
class QTabWidget;

// The detail tabs of the selected scan: all images, and those with abiotic, disease and pest
// findings, each with its count in the label. The tab last chosen stays chosen.
class HistoryListTabView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryListTabView(MainController& controller, QWidget* parent = nullptr);

    // Relabels the tabs and builds the tab on show again.
    void refresh();
    QTabWidget* tabs() const { return m_tabs; }
    HistoryDetailsTab* page(int index) const { return m_pages.at(index); }

private:
    MainController& m_controller;
    QTabWidget* m_tabs;
    QList<HistoryDetailsTab*> m_pages;
};
