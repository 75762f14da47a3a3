#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>
#include <functional>

// The two kinds of action button; the spelling is the established one.
enum class ButttonType { primary, secondary };

// "ButttonType.primary" or "ButttonType.secondary".
QString toString(ButttonType type);

// A chip-shaped action button of the prompts: amber when primary, near-black with amber when secondary.
class PopupActionButton : public QPushButton {
    Q_OBJECT
public:
    PopupActionButton(const QString& label, const QIcon& icon, ButttonType type, std::function<void()> action,
                      QWidget* parent = nullptr);
    PopupActionButton(const QString& label, ButttonType type, std::function<void()> action,
                      QWidget* parent = nullptr);

    ButttonType type() const { return m_type; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    ButttonType m_type;
    std::function<void()> m_action;
};
