/*
 * Shows the progress of the setup work that its SetupProcess carries out. A change in the process
 * goes to the controller's updateState(), and the controller's stateUpdated then triggers
 * refresh(), which reads status, percentage and step straight from the process. Requests for a
 * restart and the end of the work reach the screen directly from the process. Nothing runs until
 * start() is called, so the owner can connect to completed() first.
 */
#include "Pages/Setup/Setup.h"

#include "Controllers/SetupController.h"
#include "Controllers/SetupProcess.h"
#include "Pages/Setup/SetupRestartDialog.h"
#include "app/Navigator.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Silent unless enabled (QT_LOGGING_RULES="verdalis.pages.*.info=true"): what the screen shows.
Q_LOGGING_CATEGORY(lcSetupPage, "verdalis.pages.setup", QtWarningMsg)
} // namespace

// The process is a child of this widget and is destroyed with it. The panel is initialised before
// the labels and the bar, which take it as their parent.
Setup::Setup(SetupController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_process(new SetupProcess(this)),
      m_panel(new QWidget(this)), m_status(new QLabel(m_panel)), m_percent(new QLabel(m_panel)),
      m_bar(new QProgressBar(m_panel)) {
    setObjectName(QStringLiteral("setup"));
    auto* outer = new QVBoxLayout(this);
    m_panel->setObjectName(QStringLiteral("setupPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setFixedSize(panelSize);
    outer->addWidget(m_panel, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    auto* title = new QLabel(titleText, m_panel);
    title->setObjectName(QStringLiteral("setupTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* began = new QLabel(beganText, m_panel);
    began->setObjectName(QStringLiteral("setupBegan"));
    began->setWordWrap(true);
    began->setAlignment(Qt::AlignCenter);
    column->addWidget(began);
    m_status->setObjectName(QStringLiteral("setupStatus"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A line per library and the advice after a failure can be taller than the panel: they scroll.
    auto* statusScroll = new QScrollArea(m_panel);
    statusScroll->setObjectName(QStringLiteral("setupStatusScroll"));
    statusScroll->setFrameShape(QFrame::NoFrame);
    // The label follows the width of the viewport, so its text wraps and only the height can
    // overflow; that is why the horizontal bar can be off.
    statusScroll->setWidgetResizable(true);
    statusScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    statusScroll->setFocusPolicy(Qt::NoFocus);
    // Neither the viewport nor the label fills its own background, so the panel's shows through.
    statusScroll->viewport()->setAutoFillBackground(false);
    m_status->setAutoFillBackground(false);
    statusScroll->setWidget(m_status);
    column->addWidget(statusScroll, 1);
    m_percent->setObjectName(QStringLiteral("setupPercent"));
    m_percent->setAlignment(Qt::AlignCenter);
    column->addWidget(m_percent);
    m_bar->setObjectName(QStringLiteral("setupBar"));
    // The range is counted in steps, so refresh() can pass step() on without converting it to a
    // percentage.
    m_bar->setRange(0, SetupProcess::lastStep);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    column->addWidget(m_bar);

    // refresh() hangs on the controller's signal and not on this one, so the screen is redrawn
    // after the controller has been told.
    connect(m_process, &SetupProcess::changed, &m_controller, &SetupController::updateState);
    connect(&m_controller, &SetupController::stateUpdated, this, &Setup::refresh);
    connect(m_process, &SetupProcess::restartRequested, this, &Setup::showAlertDialog);
    connect(m_process, &SetupProcess::setupCompleted, this, &Setup::completed);
    // No signal has come yet; this fills the labels with the process's initial state.
    refresh();
}

void Setup::start() {
    m_process->start();
}

// Safe to repeat: it only copies the current state of the process into the widgets. In the log,
// line breaks in the status become " | " to keep each entry on one line.
void Setup::refresh() {
    m_status->setText(m_process->status());
    m_percent->setText(m_process->percentText());
    m_bar->setValue(m_process->step());
    qCInfo(lcSetupPage).noquote() << "showing" << m_process->percentText()
                                  << m_process->status().replace(QLatin1Char('\n'), QLatin1String(" | "));
}

// The dialog attaches itself to the window that holds this screen, not to the screen. With a
// Navigator, showing it is handed over. Without one, open() returns at once, so the dialog is
// deleted when it finishes; otherwise it would stay until the window goes.
void Setup::showAlertDialog() {
    auto* dialog = new SetupRestartDialog(this);
    qCInfo(lcSetupPage).noquote() << "showing the restart dialog";
    if (Navigator* navigator = Navigator::instance()) {
        navigator->showDialog(dialog);
    } else {
        connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
        dialog->open();
    }
}

QString Setup::statusText() const {
    return m_status->text();
}

QString Setup::percentText() const {
    return m_percent->text();
}
