#include "app/Navigator.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedLayout>

namespace {
QPointer<Navigator> runningNavigator;

QStringList routeNames(const QList<GetPage>& pages) {
    QStringList names;
    for (const GetPage& page : pages) {
        names.append(page.name);
    }
    return names;
}
} // namespace

Navigator::Navigator(QList<GetPage> pages, QWidget* parent)
    : QWidget(parent), m_pages(std::move(pages)), m_routes(routeNames(m_pages)),
      m_layout(new QStackedLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    runningNavigator = this;
}

Navigator::~Navigator() {
    // Dialogs are top-level windows; they go with the shell.
    for (const QPointer<QWidget>& widget : std::as_const(m_widgets)) {
        if (auto* dialog = qobject_cast<QDialog*>(widget.data())) {
            delete dialog;
        }
    }
}

Navigator* Navigator::instance() {
    return runningNavigator.data();
}

bool Navigator::offNamed(const QString& name) {
    const std::optional<QString> route = m_routes.resolve(name);
    if (!route) {
        qWarning("No route reaches %s", qPrintable(name));
        return false;
    }
    const auto it =
        std::find_if(m_pages.cbegin(), m_pages.cend(), [&](const GetPage& p) { return p.name == *route; });
    QWidget* page = it->page();
    const std::optional<RouteStack::Replacement> replacement = m_routes.replaceTop(name);
    if (replacement->removed) {
        if (QPointer<QWidget> removed = m_widgets.take(replacement->removed->id)) {
            if (auto* dialog = qobject_cast<QDialog*>(removed.data())) {
                dialog->disconnect(this);
                dialog->close();
            } else {
                m_layout->removeWidget(removed);
                removed->hide();
            }
            removed->deleteLater();
        }
    }
    m_widgets.insert(replacement->pushed.id, page);
    m_layout->addWidget(page);
    m_layout->setCurrentWidget(page);
    fadeIn(page);
    Q_EMIT routeChanged(*route);
    return true;
}

void Navigator::showDialog(QDialog* dialog) {
    const RouteStack::Entry entry = m_routes.pushDialog();
    m_widgets.insert(entry.id, dialog);
    connect(dialog, &QDialog::finished, this, [this, id = entry.id, dialog] {
        if (m_routes.remove(id)) {
            m_widgets.remove(id);
            dialog->deleteLater();
        }
    });
    dialog->open();
}

QWidget* Navigator::currentPage() const {
    const QList<RouteStack::Entry>& entries = m_routes.entries();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->kind == RouteStack::Kind::Page) {
            return m_widgets.value(it->id).data();
        }
    }
    return nullptr;
}

QString Navigator::currentRoute() const {
    const QList<RouteStack::Entry>& entries = m_routes.entries();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->kind == RouteStack::Kind::Page) {
            return it->name;
        }
    }
    return QString();
}

void Navigator::fadeIn(QWidget* page) {
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", page);
    animation->setDuration(fadeDurationMs());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The effect is dropped once the page is opaque: it would otherwise render every frame off-screen.
    connect(animation, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
