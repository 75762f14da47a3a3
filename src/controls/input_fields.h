#pragma once

#include "Utils/form_validators.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

// One named field of a sign-in form: a label over a dense, filled text field, with the message of the
// first failing validator shown under it, in a line that keeps its place when empty.
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString& hint, const QString& label, const QString& name,
              QList<FieldValidator> validators, bool obscureText, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QString text() const;
    void setText(const QString& text);
    QVariant value() const;
    QLineEdit* input() const { return m_input; }
    QString labelText() const;
    // The message under the field; empty when it passed.
    QString errorText() const;

    // Runs the validators in order and shows the first failure. True when all pass.
    bool validate();
    // Validates again only while a message is on show (as when what it is compared with changed).
    void revalidateIfShowing();

private:
    QString m_name;
    QList<FieldValidator> m_validators;
    QLabel* m_label;
    QLineEdit* m_input;
    QLabel* m_error;
};

// The terms checkbox of the registration form: validated again at every change.
class FormCheckboxField : public QWidget {
    Q_OBJECT
public:
    FormCheckboxField(const QString& name, QList<FieldValidator> validators, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QVariant value() const;
    QCheckBox* checkBox() const { return m_box; }
    QString errorText() const;
    bool validate();

private:
    QString m_name;
    QList<FieldValidator> m_validators;
    QCheckBox* m_box;
    QLabel* m_error;
};

namespace Components {
// A labelled field 400 wide: the label with its first letter upper-cased and the rest lower-cased.
FormField* formField(const QString& hint, const QString& label, const QString& name,
                     QList<FieldValidator> validators, bool obscureText = false, QWidget* parent = nullptr);
// "Enter Password" -> "Enter password".
QString fieldLabel(const QString& label);
} // namespace Components
