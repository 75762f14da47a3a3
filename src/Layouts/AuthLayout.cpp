#include "Layouts/AuthLayout.h"

#include "Pages/Setup/startSetupProcess.h"
#include "app/Navigator.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

AuthLayout::AuthLayout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Sign-in and registration"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("tone", QStringLiteral("placeholder"));
    layout->addWidget(label);
    // Once the navigator has made this screen its current page.
    QTimer::singleShot(0, this, [this] { checkSetup(); });
}

QCoro::Task<> AuthLayout::checkSetup() {
    QPointer<QWidget> self(this);
    const bool replaced = co_await startSetupProcess(self);
    Navigator* navigator = Navigator::instance();
    if (!replaced && self && navigator != nullptr && navigator->currentPage() == self) {
        navigator->offNamed(QStringLiteral("HOME_PAGE"));
    }
}
