#include "Layouts/AuthLayout.h"

#include <QLabel>
#include <QVBoxLayout>

AuthLayout::AuthLayout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Sign-in and registration"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 22px; color: #9e9e9e;"));
    layout->addWidget(label);
}
