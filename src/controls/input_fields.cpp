/*
 * Builds the two fields of the sign-in forms, each pairing an input with a message label and a
 * list of validators. In both, validate() passes the current value() to the validators and writes
 * the first failure into the label, or empties it. The label's text is what is kept of that
 * outcome: revalidateIfShowing() reads it to decide whether typing should trigger a check. A text
 * field therefore stays silent until validate() is called from outside, whereas the checkbox
 * checks itself from its first change.
 */
#include "controls/input_fields.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The message line keeps its height when empty, so that the form never moves as messages come and go.
void keepErrorLine(QLabel* error) {
    // Polishing first applies any style sheet font, so the measured height is that of the drawn
    // text; callers name the label beforehand so that rules by object name already match.
    error->ensurePolished();
    error->setMinimumHeight(error->fontMetrics().height());
}

} // namespace

FormField::FormField(const QString& hint, const QString& label, const QString& name,
                     QList<FieldValidator> validators, bool obscureText, QWidget* parent)
    : QWidget(parent), m_name(name), m_validators(std::move(validators)),
      m_label(new QLabel(Components::fieldLabel(label), this)), m_input(new QLineEdit(this)),
      m_error(new QLabel(this)) {
    setObjectName(name + QStringLiteral("Field"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label->setObjectName(QStringLiteral("formFieldLabel"));
    m_input->setObjectName(QStringLiteral("formFieldInput"));
    m_input->setPlaceholderText(hint);
    if (obscureText) {
        m_input->setEchoMode(QLineEdit::Password);
    }
    m_error->setObjectName(QStringLiteral("formFieldError"));
    keepErrorLine(m_error);
    column->addWidget(m_label);
    column->addWidget(m_input);
    column->addWidget(m_error);
    setFixedWidth(400);
    // A message on show goes as soon as the field is right; none appears while typing.
    connect(m_input, &QLineEdit::textChanged, this, &FormField::revalidateIfShowing);
}

void FormField::revalidateIfShowing() {
    // Empty text means that nothing is on show, so typing in a field not yet checked raises no
    // message.
    if (!m_error->text().isEmpty()) {
        validate();
    }
}

QString FormField::text() const {
    return m_input->text();
}

void FormField::setText(const QString& text) {
    m_input->setText(text);
}

QVariant FormField::value() const {
    // A QVariant, so that the same kind of validator takes text here and a bool from the checkbox.
    return m_input->text();
}

QString FormField::labelText() const {
    return m_label->text();
}

QString FormField::errorText() const {
    return m_error->text();
}

bool FormField::validate() {
    const std::optional<QString> failure = FormValidators::firstFailure(m_validators, value());
    // Without a failure this writes an empty text, which removes an old message and stops further
    // checks while typing.
    m_error->setText(failure.value_or(QString()));
    return !failure;
}

FormCheckboxField::FormCheckboxField(const QString& name, QList<FieldValidator> validators, QWidget* parent)
    : QWidget(parent), m_name(name), m_validators(std::move(validators)), m_box(new QCheckBox(this)),
      m_error(new QLabel(this)) {
    setObjectName(name + QStringLiteral("Field"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_box->setText(QStringLiteral("Agree to our"));
    // A label of its own, so clicking the words does not toggle the box.
    auto* terms = new QLabel(QStringLiteral("Terms and conditions"), this);
    terms->setObjectName(QStringLiteral("termsLink"));
    terms->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_box);
    row->addWidget(terms);
    row->addStretch(1);
    column->addLayout(row);
    m_error->setObjectName(QStringLiteral("formFieldError"));
    keepErrorLine(m_error);
    column->addWidget(m_error);
    // The box checks itself as soon as the person changes it.
    connect(m_box, &QCheckBox::toggled, this, [this] { validate(); });
}

QVariant FormCheckboxField::value() const {
    return m_box->isChecked();
}

QString FormCheckboxField::errorText() const {
    return m_error->text();
}

bool FormCheckboxField::validate() {
    const std::optional<QString> failure = FormValidators::firstFailure(m_validators, value());
    m_error->setText(failure.value_or(QString()));
    return !failure;
}

namespace Components {

QString fieldLabel(const QString& label) {
    if (label.isEmpty()) {
        return label;
    }
    // The rest is lowered too, so "Email URL" becomes "Email url".
    return label.left(1).toUpper() + label.mid(1).toLower();
}

FormField* formField(const QString& hint, const QString& label, const QString& name,
                     QList<FieldValidator> validators, bool obscureText, QWidget* parent) {
    // The parent, when given, owns the field; with none the caller does.
    return new FormField(hint, label, name, std::move(validators), obscureText, parent);
}

} // namespace Components
