#pragma once

#include "app/RouteStack.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QDialog;
class QStackedLayout;

// A named page of the route table: each entry of its route builds a new screen.
struct GetPage {
    QString name;
    std::function<QWidget*()> page;
};

// Shows the route stack: pages one above the other (the top one visible, faded in) and dialogs over them.
class Navigator : public QWidget {
    Q_OBJECT
public:
    Navigator(QList<GetPage> pages, QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator of the running shell, or nullptr before the shell exists.
    static Navigator* instance();

    // Replaces the topmost route (an open dialog, else the current page) with a new screen of the named
    // page. False, and nothing changes, when the name reaches no route.
    bool offNamed(const QString& name);

    // Opens a dialog as a route above the current page; it leaves the stack when it closes.
    void showDialog(QDialog* dialog);

    QWidget* currentPage() const;
    QString currentRoute() const;
    const RouteStack& routes() const { return m_routes; }
    int fadeDurationMs() const { return 300; }

Q_SIGNALS:
    void routeChanged(const QString& route);

private:
    void fadeIn(QWidget* page);

    QList<GetPage> m_pages;
    RouteStack m_routes;
    QStackedLayout* m_layout;
    QHash<quint64, QPointer<QWidget>> m_widgets;
};
