#include "Layouts/HistoryLayout.h"

#include <QLabel>
#include <QVBoxLayout>

HistoryLayout::HistoryLayout(std::function<void()> handleSyncData, QWidget* parent)
    : QWidget(parent), m_handleSyncData(std::move(handleSyncData)) {
    setObjectName(QStringLiteral("historyLayout"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("History"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 22px; color: #9e9e9e;"));
    layout->addWidget(label);
}
