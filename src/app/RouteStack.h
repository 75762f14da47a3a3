#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The stack of routes of the navigator, without widgets: named pages and, above them, open dialogs.
class RouteStack {
public:
    enum class Kind { Page, Dialog };
    struct Entry {
        Kind kind;
        QString name; // the route name of a page; empty for a dialog
        quint64 id;
        bool operator==(const Entry&) const = default;
    };
    struct Replacement {
        std::optional<Entry> removed;
        Entry pushed;
    };

    explicit RouteStack(QStringList routeNames);

    // The route a name reaches: names match by path segments, so "HOME_PAGE" reaches "/HOME_PAGE".
    std::optional<QString> resolve(const QString& name) const;

    // Removes the topmost route (an open dialog when there is one, else the current page) and pushes the
    // named page in its place. Returns nothing, and changes nothing, for a name that reaches no route.
    std::optional<Replacement> replaceTop(const QString& name);

    Entry pushDialog();
    // Forgets a route that went away by itself (a dialog that was closed). False when it is not there.
    bool remove(quint64 id);

    const QList<Entry>& entries() const { return m_entries; }
    std::optional<Entry> top() const;

private:
    QStringList m_routeNames;
    QList<Entry> m_entries;
    quint64 m_nextId = 1;
};
