#pragma once

#include <QWidget>
#include <functional>

class HistoryEdit;
class HistoryList;
class HistoryListModel;
class HistoryListTabView;
class MainController;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SearchInputField;

// The History page: a top bar (back arrow, search, "Sync Data") over three stacked pages that
// stay built while hidden: the scan list, the detail tabs and the edit page of the selected scan.
class HistoryLayout : public QWidget {
    Q_OBJECT
public:
    // With the shared MainController of the registry.
    explicit HistoryLayout(std::function<void()> handleSyncData = {}, QWidget* parent = nullptr,
                           HistoryListModel* sharedScans = nullptr);
    // The list shows the shared scans when given (the home screen's), else it reads its own.
    HistoryLayout(MainController& controller, std::function<void()> handleSyncData, QWidget* parent = nullptr,
                  HistoryListModel* sharedScans = nullptr);

    // The home screen's synchronisation action, run by the page's sync button.
    const std::function<void()>& handleSyncData() const { return m_handleSyncData; }

    void refresh();
    const QString& appliedSearchText() const { return m_searchText; }

    QToolButton* backButton() const { return m_back; }
    SearchInputField* searchField() const { return m_search; }
    QPushButton* syncButton() const { return m_sync; }
    QStackedWidget* pages() const { return m_pages; }
    HistoryList* historyList() const { return m_list; }
    HistoryListTabView* tabView() const { return m_tabView; }
    HistoryEdit* editPage() const { return m_edit; }

private:
    void onSearchChanged(const QString& text);
    void goBack();
    void syncData();

    MainController& m_controller;
    std::function<void()> m_handleSyncData;
    QString m_searchText;
    std::function<void(QString)> m_handleSearch;
    QToolButton* m_back;
    SearchInputField* m_search;
    QPushButton* m_sync;
    QStackedWidget* m_pages;
    HistoryList* m_list;
    HistoryListTabView* m_tabView;
    HistoryEdit* m_edit;
};
