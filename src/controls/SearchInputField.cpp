#include "controls/SearchInputField.h"

#include "Themes/dark.h"
#include "controls/drawnIcon.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace {

QIcon searchIcon() {
    return drawnIcon(32, [&](QPainter& painter) {
        painter.setPen(QPen(Dark::amber, 3.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(QPointF(13, 13), 8, 8);
        painter.drawLine(QPointF(19, 19), QPointF(27, 27));
    });
}

QIcon clearIcon() {
    return drawnIcon(32, [&](QPainter& painter) {
        painter.setPen(QPen(Dark::clear, 3.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(9, 9), QPointF(23, 23));
        painter.drawLine(QPointF(23, 9), QPointF(9, 23));
    });
}

} // namespace

SearchInputField::SearchInputField(std::function<void(const QString&)> onChange, QWidget* parent)
    : QWidget(parent), m_onChange(std::move(onChange)), m_edit(new QLineEdit(this)),
      m_clear(new QToolButton(this)) {
    setObjectName(QStringLiteral("searchInputField"));
    setFixedSize(290, 40);
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 4, 0);
    m_edit->setPlaceholderText(QStringLiteral("Search"));
    m_edit->addAction(searchIcon(), QLineEdit::LeadingPosition);
    layout->addWidget(m_edit);
    m_clear->setObjectName(QStringLiteral("searchClearButton"));
    m_clear->setIcon(clearIcon());
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setVisible(false);
    layout->addWidget(m_clear);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_onChange) {
            m_onChange(text);
        }
        m_hasText = !text.isEmpty();
        m_clear->setVisible(m_hasText);
    });
    connect(m_clear, &QToolButton::clicked, m_edit, &QLineEdit::clear);
}
