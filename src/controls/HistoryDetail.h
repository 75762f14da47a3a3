#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>

class QPushButton;

// A row, 500 logical pixels wide: a faint icon, a label and a "Delete" button, with a divider below.
class HistoryDetail : public QWidget {
    Q_OBJECT
public:
    HistoryDetail(const QString& label, const QIcon& icon, std::function<void()> onDelete,
                  QWidget* parent = nullptr);
    QPushButton* deleteButton() const { return m_delete; }

private:
    QPushButton* m_delete;
};
