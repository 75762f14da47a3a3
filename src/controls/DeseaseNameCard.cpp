/*
 * Stacks two centred labels in a frame of fixed width; the value label itself stores the value, so
 * setValue and value work on it directly and no second copy has to be kept in step.
 */
#include "controls/DeseaseNameCard.h"

#include <QLabel>
#include <QVBoxLayout>

DeseaseNameCard::DeseaseNameCard(const QString& label, const QString& value, QWidget* parent)
    : QFrame(parent), m_value(new QLabel(value, this)) {
    setObjectName(QStringLiteral("deseaseNameCard"));
    setFixedWidth(150);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_value->setObjectName(QStringLiteral("cardValue"));
    m_value->setAlignment(Qt::AlignCenter);
    // Not kept in a member: the caption stays as constructed.
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("cardLabel"));
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_value);
    layout->addWidget(caption);
}

void DeseaseNameCard::setValue(const QString& value) {
    m_value->setText(value);
}

QString DeseaseNameCard::value() const {
    return m_value->text();
}
