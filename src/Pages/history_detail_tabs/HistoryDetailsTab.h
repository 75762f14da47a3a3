#pragma once

#include <QWidget>
#include <optional>

class HistoryImageCardsList;
class MainController;
class MapDisplay;

// The bar between the card pane and the map: reports each horizontal drag step.
class SplitDragHandle : public QWidget {
    Q_OBJECT
public:
    explicit SplitDragHandle(QWidget* parent = nullptr);

Q_SIGNALS:
    void dragged(double dx, double dy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPointF m_last;
};

// One detail tab: the card list, the drag handle and the map, split by two flex values. The panes
// start at one third and two thirds of the width; each unit a drag moves the flex values by moves
// the split by one pixel, so the handle stays under the pointer.
class HistoryDetailsTab : public QWidget {
    Q_OBJECT
public:
    HistoryDetailsTab(MainController& controller, std::optional<QString> filterKey,
                      QWidget* parent = nullptr);

    void refresh();
    // One drag update of the handle.
    void onDragUpdate(double dx, double dy);

    int listFlex() const { return m_listFlex; }
    int mapFlex() const { return m_mapFlex; }
    int cardSizeIncrease() const { return m_cardSizeIncrease; }
    HistoryImageCardsList* cardsList() const { return m_cards; }
    MapDisplay* mapDisplay() const { return m_map; }
    SplitDragHandle* dragHandle() const { return m_handle; }
    // The card pane's width at the tab's current width.
    int listPaneWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanes();

    MainController& m_controller;
    int m_listFlex = 100;
    int m_mapFlex = 200;
    int m_cardSizeIncrease = 0;
    HistoryImageCardsList* m_cards;
    SplitDragHandle* m_handle;
    MapDisplay* m_map;
};

// The four tabs differ only by their filter key.
HistoryDetailsTab* AllHistoryDetails(MainController& controller, QWidget* parent = nullptr);
HistoryDetailsTab* AbioticHistoryDetails(MainController& controller, QWidget* parent = nullptr);
HistoryDetailsTab* DiseasedHistoryDetails(MainController& controller, QWidget* parent = nullptr);
HistoryDetailsTab* PestHistoryDetails(MainController& controller, QWidget* parent = nullptr);
