#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

// The History page's search box: reports every change of its text, and shows a red clear
// button while it holds text.
class SearchInputField : public QWidget {
    Q_OBJECT
public:
    explicit SearchInputField(std::function<void(const QString&)> onChange, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* clearButton() const { return m_clear; }
    bool hasText() const { return m_hasText; }

private:
    std::function<void(const QString&)> m_onChange;
    QLineEdit* m_edit;
    QToolButton* m_clear;
    bool m_hasText = false;
};
