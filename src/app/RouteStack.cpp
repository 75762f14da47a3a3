#include "app/RouteStack.h"

namespace {
QStringList segments(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
} // namespace

RouteStack::RouteStack(QStringList routeNames) : m_routeNames(std::move(routeNames)) {}

std::optional<QString> RouteStack::resolve(const QString& name) const {
    const QStringList wanted = segments(name);
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& route : m_routeNames) {
        if (segments(route) == wanted) {
            return route;
        }
    }
    return std::nullopt;
}

std::optional<RouteStack::Replacement> RouteStack::replaceTop(const QString& name) {
    const std::optional<QString> route = resolve(name);
    if (!route) {
        return std::nullopt;
    }
    Replacement replacement{std::nullopt, Entry{Kind::Page, *route, m_nextId++}};
    if (!m_entries.isEmpty()) {
        replacement.removed = m_entries.takeLast();
    }
    m_entries.append(replacement.pushed);
    return replacement;
}

RouteStack::Entry RouteStack::pushDialog() {
    const Entry entry{Kind::Dialog, QString(), m_nextId++};
    m_entries.append(entry);
    return entry;
}

bool RouteStack::remove(quint64 id) {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

std::optional<RouteStack::Entry> RouteStack::top() const {
    if (m_entries.isEmpty()) {
        return std::nullopt;
    }
    return m_entries.last();
}
