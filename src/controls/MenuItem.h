#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

// One entry of the side menu: a label over the menu's width; the selected one has a faint amber
// background and an amber bar on its left edge. A click anywhere on it runs its action, and so do
// Enter and Space when it has the keyboard focus (Tab reaches it).
class MenuItem : public QWidget {
    Q_OBJECT
public:
    MenuItem(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    QString label() const;
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_label;
    bool m_selected;
    bool m_pressed = false;
    std::function<void()> m_onTap;
};
