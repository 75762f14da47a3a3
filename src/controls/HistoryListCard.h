#pragma once

#include "entities/History.h"

#include <QFrame>
#include <functional>

class QToolButton;

// One row of the scan list: name, the three counts, the date and the view, edit and delete buttons.
class HistoryListCard : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> view;
        std::function<void()> edit;
        std::function<void()> remove;
    };
    HistoryListCard(const History& history, Actions actions, QWidget* parent = nullptr);

    const History& history() const { return m_history; }
    QToolButton* viewButton() const { return m_view; }
    QToolButton* editButton() const { return m_edit; }
    QToolButton* deleteButton() const { return m_delete; }

private:
    History m_history;
    QToolButton* m_view;
    QToolButton* m_edit;
    QToolButton* m_delete;
};
