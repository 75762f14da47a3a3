#include "Layouts/SetupLayout.h"

#include <QLabel>
#include <QVBoxLayout>

SetupLayout::SetupLayout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setupLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("First-run setup"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 22px; color: #9e9e9e;"));
    layout->addWidget(label);
}
