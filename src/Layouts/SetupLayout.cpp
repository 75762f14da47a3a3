#include "Layouts/SetupLayout.h"

#include <QLabel>
#include <QVBoxLayout>

SetupLayout::SetupLayout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setupLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("First-run setup"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("tone", QStringLiteral("placeholder"));
    layout->addWidget(label);
}
