#include "Layouts/AuthLayout.h"

#include <QLabel>
#include <QVBoxLayout>

AuthLayout::AuthLayout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Sign-in and registration"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("tone", QStringLiteral("placeholder"));
    layout->addWidget(label);
}
