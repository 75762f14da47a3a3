#include "controls/UpdateDialog.h"

#include "Themes/app_theme.h"
#include "Themes/dark.h"
#include "Utils/config.h"
#include "Utils/semver.h"
#include "services/DOSpacesServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace {

// Covers the parent's window while the dialog is up: a press on it closes the
// dialog, and reaches nothing underneath.
class OutsideLayer : public QWidget {
public:
    OutsideLayer(QWidget* window, QDialog* dialog) : QWidget(window), m_dialog(dialog) {
        setObjectName(QStringLiteral("updateDialogOutside"));
        setGeometry(window->rect());
        window->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return false;
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_dialog) {
            m_dialog->reject();
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Dark::modalLayer);
    }

private:
    QPointer<QDialog> m_dialog;
};

} // namespace

UpdateDialog::UpdateDialog(const QString& runningVersion, const QString& newestVersion, QWidget* parent)
    : QDialog(parent), m_heading(new QLabel(QStringLiteral("New update available"), this)),
      m_message(new QLabel(QStringLiteral("Version ") + newestVersion +
                               QStringLiteral(" is available to download. Download "
                                              "the latest update will to get "
                                              "the latest features and bug fixes."),
                           this)),
      m_current(new QLabel(QStringLiteral("You are currently using version ") + runningVersion, this)),
      m_later(new QPushButton(QStringLiteral("Later"), this)),
      m_update(new QPushButton(QStringLiteral("Update"), this)),
      m_outside(parent ? new OutsideLayer(parent->window(), this) : nullptr) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("New update available"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kMaximumWidth);
    setStyleSheet(QStringLiteral("#updateDialogHeading { font-weight: bold; font-size: 18px; }"
                                 "#updateDialogCurrent { color: %1; }"
                                 "#updateDialogLater { background: transparent; border: none; color: "
                                 "%2; "
                                 "padding: 8px 16px; }"
                                 "#updateDialogUpdate { background: %3; border: none; border-radius: "
                                 "4px; "
                                 "color: %4; padding: 8px 16px; }")
                      .arg(Dark::mutedText.name(), Dark::text.name(),
                           AppTheme::rgba(QColor(0xFF, 0xC1, 0x07, 31)), Dark::amber.name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(12);
    m_heading->setObjectName(QStringLiteral("updateDialogHeading"));
    m_message->setObjectName(QStringLiteral("updateDialogMessage"));
    m_current->setObjectName(QStringLiteral("updateDialogCurrent"));
    for (QLabel* label : {m_heading, m_message, m_current}) {
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_later->setObjectName(QStringLiteral("updateDialogLater"));
    m_update->setObjectName(QStringLiteral("updateDialogUpdate"));
    for (QPushButton* button : {m_later, m_update}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, &QDialog::reject);
    }
    layout->addLayout(buttons);
    if (m_outside) {
        connect(this, &QDialog::finished, m_outside, &QObject::deleteLater);
    }
}

QString UpdateDialog::heading() const {
    return m_heading->text();
}
QString UpdateDialog::message() const {
    return m_message->text();
}
QString UpdateDialog::currentVersionText() const {
    return m_current->text();
}

void UpdateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred over the window it belongs to.
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->geometry();
        move(area.center() - rect().center());
    }
}

UpdateDialog* showUpdateDialog(QWidget* parent, const QString& runningVersion, const QString& newestVersion) {
    auto* dialog = new UpdateDialog(runningVersion, newestVersion, parent);
    dialog->show();
    return dialog;
}

QCoro::Task<UpdateDialog*> offerNewerBuild(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    // Both start now; each is awaited to its end, so neither outlives this frame.
    QCoro::Task<QString> newestBuild = DOSpacesServices::getLatestBuildVersion();
    QCoro::Task<QString> runningVersion = AppConfig::getVersion();
    std::exception_ptr failure;
    QString newest;
    QString running;
    try {
        newest = co_await newestBuild;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        running = co_await runningVersion;
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!isNewerVersion(newest, running) || !owner) {
        co_return nullptr;
    }
    co_return showUpdateDialog(owner, running, newest);
}
