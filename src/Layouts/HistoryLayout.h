#pragma once

#include <QWidget>
#include <functional>

// Placeholder of the history screen until it is built.
class HistoryLayout : public QWidget {
    Q_OBJECT
public:
    explicit HistoryLayout(std::function<void()> handleSyncData = {}, QWidget* parent = nullptr);

    // The home screen's synchronisation action, run by the page's sync button.
    const std::function<void()>& handleSyncData() const { return m_handleSyncData; }

private:
    std::function<void()> m_handleSyncData;
};
