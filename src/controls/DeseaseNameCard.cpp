#include "controls/DeseaseNameCard.h"

#include <QLabel>
#include <QVBoxLayout>

DeseaseNameCard::DeseaseNameCard(const QString& label, const QString& value, QWidget* parent)
    : QFrame(parent), m_value(new QLabel(value, this)) {
    setObjectName(QStringLiteral("deseaseNameCard"));
    setFixedWidth(150);
    setStyleSheet(QStringLiteral("#deseaseNameCard { background: #2c2c2c; border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_value->setObjectName(QStringLiteral("cardValue"));
    m_value->setAlignment(Qt::AlignCenter);
    m_value->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("cardLabel"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: #bdbdbd;"));
    layout->addWidget(m_value);
    layout->addWidget(caption);
}

void DeseaseNameCard::setValue(const QString& value) {
    m_value->setText(value);
}

QString DeseaseNameCard::value() const {
    return m_value->text();
}
