#include "Layouts/DiagnoseLayout.h"

#include <QLabel>
#include <QVBoxLayout>

DiagnoseLayout::DiagnoseLayout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("diagnoseLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Diagnose"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 22px; color: #9e9e9e;"));
    layout->addWidget(label);
}
