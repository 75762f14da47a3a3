#pragma once

#include <QFrame>
#include <QString>

// A small card, 150 logical pixels wide, with a value above its label.
class DeseaseNameCard : public QFrame {
    Q_OBJECT
public:
    DeseaseNameCard(const QString& label, const QString& value, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

private:
    class QLabel* m_value;
};
