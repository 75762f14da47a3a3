#pragma once

#include <QObject>

// Enter and Return act on the focused button as Space does: Qt's own buttons take only Space outside
// dialogs. Installed on the application by the shell, so that every window and dialog has it.
class ButtonKeyActivation : public QObject {
    Q_OBJECT
public:
    explicit ButtonKeyActivation(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
