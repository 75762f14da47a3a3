/*
 * Lays out the diagnosis card and keeps it in step with two sources: the shared controller, which
 * holds the scan name, the chosen files and the service state, and the runner, which holds a run's
 * counters. Signals of both lead to refresh(), which reads the state afresh and switches between
 * the image picker and the progress display. Input goes the other way: typing writes the name into
 * the controller's state, and the button calls the runner. During a run, a layer parented to the
 * window, not to the form, swallows input, so the form has to remove it itself.
 */
#include "Pages/diagnosis/NewDiagnoseForm.h"

#include "Controllers/MainController.h"
#include "Pages/diagnosis/ScanRunner.h"
#include "Pages/diagnosis/filePicker.h"
#include "Themes/dark.h"
#include "controls/ScanProgress.h"
#include "controls/SkippedImagesDialog.h"
#include "controls/snackbars.h"
#include "controls/textAnimation.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString noticeMessage = QStringLiteral(
    "Verdalis Kernvista supports only JPEG images taken from drones. Images from other sources "
    "must have geo-coordinates in their metadata; otherwise, they will be ignored.\n");
const QSize imageAreaSize{520, 260};

// Hides the line edit's own cursor, which takes the text colour, so the field can draw an amber one.
class HiddenCursorStyle : public QProxyStyle {
public:
    // The line edit asks its style how wide to paint the cursor, so zero leaves nothing to see.
    // Other metrics pass through unchanged.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) {
            return 0;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The scan name field, with an amber cursor blinking at the platform's rate.
class NameField : public QLineEdit {
public:
    explicit NameField(QWidget* parent) : QLineEdit(parent), m_style(new HiddenCursorStyle()) {
        // setStyle() does not take ownership, so the field is made the style's parent and deletes
        // it.
        m_style->setParent(this);
        setStyle(m_style);
        // The flash time is a full on-and-off cycle, so each phase lasts half of it: 1000 ms gives
        // a toggle every 500 ms. Zero or less means that the platform wants no blinking.
        const int flash = QApplication::cursorFlashTime();
        m_blink.setInterval(flash > 0 ? flash / 2 : 500);
        connect(&m_blink, &QTimer::timeout, this, [this] {
            // With blinking switched off on the platform the second operand is true, so the cursor
            // stays visible although the timer still ticks.
            m_cursorOn = !m_cursorOn || QApplication::cursorFlashTime() <= 0;
            update();
        });
        connect(this, &QLineEdit::cursorPositionChanged, this, &NameField::restartBlink);
        connect(this, &QLineEdit::textChanged, this, &NameField::restartBlink);
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        m_blink.stop();
        update();
    }
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first; the amber bar would otherwise be covered by the field's
        // background and text.
        QLineEdit::paintEvent(event);
        if (hasFocus() && m_cursorOn && !isReadOnly()) {
            QPainter painter(this);
            const QRect cursor = cursorRect();
            // Only the middle of the cursor rectangle is used: the bar starts there and is 2
            // pixels wide.
            painter.fillRect(QRect(cursor.center().x(), cursor.top(), 2, cursor.height()), Dark::amber);
        }
    }

private:
    // Shows the cursor at once and starts a full visible phase, so it does not vanish while the
    // user types or moves it. Without focus the timer stays stopped, as when code changes the
    // text.
    void restartBlink() {
        m_cursorOn = true;
        if (hasFocus()) {
            m_blink.start();
        }
        update();
    }

    QProxyStyle* m_style;
    QTimer m_blink;
    bool m_cursorOn = true;
};

// Covers the whole window while a scan runs: draws nothing but a near-transparent black, takes every
// click and key, and cannot be dismissed.
class ModalLayer : public QWidget {
public:
    // Needs a window that already has its size, which the layer copies before it shows itself. It
    // filters the window's events to follow later changes, and takes the focus so that keys arrive
    // here and not in the form's field.
    explicit ModalLayer(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("scanModalLayer"));
        setFocusPolicy(Qt::StrongFocus);
        window->installEventFilter(this);
        setGeometry(window->rect());
        raise();
        show();
        setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ChildAdded can arrive while the new child is still being constructed, so the raise waits
        // for the event loop. With `this` as context the delayed call is dropped if the layer is
        // deleted first.
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded) {
                // Stay above whatever the window shows; a message bar may still go on top.
                QTimer::singleShot(0, this, [this] { raiseBelowMessages(); });
            }
        }
        // The filter only watches: the base class returns false, so the window still handles its
        // own resize and child events.
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Dark::modalLayer);
    }
    // An ignored mouse or key event would travel on to the parent window, so each of these
    // handlers accepts its event to end it here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    // Tab must not move the focus back onto the form.
    bool focusNextPrevChild(bool) override { return true; }

private:
    // The order matters: the layer goes above all its siblings first, then a current message bar
    // goes above the layer and stays visible and clickable.
    void raiseBelowMessages() {
        raise();
        if (SnackBar* bar = SnackBar::current(this)) {
            bar->raise();
        }
    }
};

QLabel* greyStatus(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("tone", QStringLiteral("status"));
    return label;
}

} // namespace

// The two host layouts are created without a parent and get their owner when addLayout() puts them
// into the card's column. The closing refresh() fills in the texts and the service status, so it
// must come after all widgets exist.
NewDiagnoseForm::NewDiagnoseForm(MainController& controller, std::unique_ptr<ScanRunner> runner,
                                 QWidget* parent)
    : QWidget(parent), m_controller(controller), m_runner(std::move(runner)),
      m_nameField(new NameField(this)), m_areaHost(new QVBoxLayout()),
      m_picker(new filePicker(controller, this)), m_imagesUploaded(new QLabel(this)),
      m_scanButton(new QPushButton(QStringLiteral("Scan"), this)), m_missing(new QLabel(this)),
      m_statusHost(new QVBoxLayout()), m_notice(new QLabel(noticeMessage, this)) {
    setObjectName(QStringLiteral("newDiagnoseForm"));

    auto* page = new QVBoxLayout(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("diagnoseCard"));
    // The extra 64 are the column's left and right margins of 32 each, so the card is 584 wide and
    // the image area fits exactly between them.
    card->setFixedWidth(imageAreaSize.width() + 64);
    page->addStretch(1);
    page->addWidget(card, 0, Qt::AlignHCenter);
    page->addStretch(1);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Title"), card);
    title->setObjectName(QStringLiteral("diagnoseTitle"));
    column->addWidget(title);
    m_nameField->setObjectName(QStringLiteral("scanNameField"));
    column->addWidget(m_nameField);
    // The readiness checks read the name from the shared state and not from the field, so it is
    // stored before the update is announced.
    connect(m_nameField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_controller.appState().newScanName = text;
        m_controller.updateApplicationState();
    });

    m_picker->setFixedSize(imageAreaSize);
    m_areaHost->addWidget(m_picker, 0, Qt::AlignHCenter);
    column->addLayout(m_areaHost);

    m_imagesUploaded->setObjectName(QStringLiteral("imagesUploaded"));
    column->addWidget(m_imagesUploaded);

    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    m_scanButton->setMinimumHeight(40);
    connect(m_scanButton, &QPushButton::clicked, this, [this] { m_runner->checkReadyAndDoScan(); });
    column->addWidget(m_scanButton);
    m_missing->setObjectName(QStringLiteral("scanMissingLine"));
    m_missing->setProperty("tone", QStringLiteral("status"));
    m_missing->setWordWrap(true);
    // Its place stays when it empties, so that nothing below it moves.
    m_missing->setMinimumHeight(QFontMetrics(m_missing->font()).height() + 4);
    column->addWidget(m_missing);

    column->addLayout(m_statusHost);

    m_notice->setObjectName(QStringLiteral("diagnoseNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);

    // Both sources lead to the same full refresh, so neither has to say what changed.
    connect(&m_controller, &MainController::applicationStateUpdated, this, &NewDiagnoseForm::refresh);
    connect(m_runner.get(), &ScanRunner::stateChanged, this, &NewDiagnoseForm::refresh);
    connect(m_runner.get(), &ScanRunner::messageRequested, this,
            [this](const QString& message, const QColor& color, const QList<SkippedImage>& skipped) {
                if (skipped.isEmpty()) {
                    // A failure's later line tells what failed: under the message, as the bar shows a cause.
                    const qsizetype cut = message.indexOf(QLatin1Char('\n'));
                    // Only the first line goes into the bar: "Scan failed\nDisk full" is cut at
                    // 11, shows "Scan failed" and passes "Disk full" on as the detail. Without a
                    // line break cut is -1 and the whole message is shown.
                    SnackBar* bar = showSimpleSnackBar(this, cut < 0 ? message : message.left(cut),
                                                       SimpleSnackBarSettings{color});
                    if (cut >= 0 && bar) {
                        bar->setDetail(message.mid(cut + 1));
                    }
                    return;
                }
                // The summary's text as it was, and which images those were behind "Details". The
                // form may be gone by then (the run opens the History page): the window shows the list.
                QPointer<QWidget> window = this->window();
                // The button's action captures the guarded window and its own copy of the list,
                // never the form, so it still works after the form is deleted.
                SnackBar::show(this, SnackBarContent{message, color, Dark::onStrong,
                                                     SimpleSnackBarSettings{}.duration * 1000,
                                                     QStringLiteral("Details"), [window, skipped] {
                                                         if (!window) {
                                                             return;
                                                         }
                                                         auto* dialog =
                                                             new SkippedImagesDialog(skipped, window);
                                                         // The dialog frees itself when closed; open()
                                                         // returns at once, so nothing here could delete it
                                                         // afterwards.
                                                         dialog->setAttribute(Qt::WA_DeleteOnClose);
                                                         dialog->open();
                                                     }});
            });
    // Clearing the field also fires textChanged, which empties newScanName in the shared state.
    // The next scan therefore needs a new title.
    connect(m_runner.get(), &ScanRunner::scanSucceeded, m_nameField, &QLineEdit::clear);
    refresh();
}

// The layer is a child of the window and would outlive the form, leaving the window blocked if the
// form goes during a run.
NewDiagnoseForm::~NewDiagnoseForm() {
    removeModalLayer();
}

// Tests the same three conditions as missingForScan(); a condition added to one belongs in the
// other too, or the button and the line under it would disagree. The file list pointer must not be
// null.
bool NewDiagnoseForm::isAllReadyForScan(const MainController& controller) {
    return controller.appState().isAIServiceOnline() && !controller.appState().newScanName.isEmpty() &&
           !controller.selectedFilesList()->isEmpty();
}

QString NewDiagnoseForm::missingForScan(const MainController& controller) {
    const AppState& state = controller.appState();
    QStringList missing;
    if (state.newScanName.isEmpty()) {
        missing << QStringLiteral("a title");
    }
    if (controller.selectedFilesList()->isEmpty()) {
        missing << QStringLiteral("images");
    }
    if (!state.isAIServiceOnline()) {
        missing << (state.isAIServiceStartFailed ? QStringLiteral("the AI service, which failed to start")
                                                 : QStringLiteral("the AI service (starting)"));
    }
    if (missing.isEmpty()) {
        return {};
    }
    // The last item is split off to be joined with "and". With a title and images missing, `last`
    // is "images" and the result is "Scan needs a title and images"; with one item the list is
    // empty by now and `last` stands alone.
    const QString last = missing.takeLast();
    return QStringLiteral("Scan needs ") +
           (missing.isEmpty() ? last : missing.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

// Can be called at any time and repeatedly. Whether m_progress exists records which display is up,
// so the switch between picker and progress happens once at the start and once at the end of a
// run, while counts and texts are set on each call.
void NewDiagnoseForm::refresh() {
    const qsizetype selected = m_controller.selectedFilesList()->size();
    if (m_runner->isDiagnosing()) {
        if (!m_progress) {
            m_progress = new ScanProgress(0.0, this);
            m_progress->setFixedSize(imageAreaSize);
            m_picker->hide();
            m_areaHost->addWidget(m_progress, 0, Qt::AlignHCenter);
            showModalLayer();
        }
        const int toGo = m_runner->totalImagesToScan();
        const int ofRun = m_runner->totalImagesOfRun();
        m_progress->setPercentage(scanProgressPercentage(int(selected), toGo));
        // With 10 images in the run and 7 to go, 3 are done. The clamp keeps the count within 0
        // and the run's size should the two counters not match for a moment.
        const int done = std::clamp(ofRun - toGo, 0, ofRun);
        // Once the runner reports storing progress, its counts take the place of the image counts
        // and the time estimate.
        if (const auto storing = m_runner->storingProgress()) {
            m_progress->setStoringCounts(storing->first, storing->second);
        } else {
            // No remaining time is passed on before two images are done, even if the runner
            // already has an estimate.
            m_progress->setImageCounts(done, ofRun,
                                       done >= 2 ? m_runner->remainingTimeEstimate() : std::nullopt);
        }
    } else if (m_progress) {
        // Gone with its own animation.
        m_areaHost->removeWidget(m_progress);
        // Deleting the widget also clears the guarded pointer, so later calls skip this branch and
        // the next run creates a new display.
        delete m_progress;
        m_picker->show();
        removeModalLayer();
    }
    m_picker->refresh();
    m_imagesUploaded->setText(QStringLiteral("%1 images uploaded").arg(selected));

    const bool online = m_controller.appState().isAIServiceOnline();
    // Set from the controller's state alone; a run in progress does not enter into it. The modal
    // layer is what keeps clicks away then.
    m_scanButton->setEnabled(isAllReadyForScan(m_controller));
    // A greyed button says why; during a run the progress says what goes on.
    const QString missing = m_runner->isDiagnosing() ? QString() : missingForScan(m_controller);
    m_scanButton->setToolTip(missing);
    m_missing->setText(missing);
    // The cursor follows the service only: it can be a hand over a button that is still disabled
    // for lack of a title or images.
    m_scanButton->setCursor(online ? Qt::PointingHandCursor : Qt::ArrowCursor);
    showServiceStatus();
}

QString NewDiagnoseForm::imagesUploadedText() const {
    return m_imagesUploaded->text();
}

QString NewDiagnoseForm::noticeText() const {
    return m_notice->text();
}

// Replaces the status label only when the state or its animation has changed. refresh() runs on
// each keystroke and counter change, and would otherwise build a new label each time.
void NewDiagnoseForm::showServiceStatus() {
    const AppState& state = m_controller.appState();
    const ServiceState wanted = state.isAIServiceOnline()      ? ServiceState::Online
                                : state.isAIServiceStartFailed ? ServiceState::Failed
                                                               : ServiceState::Starting;
    // The animation counts only while the service is starting. When it appears later, the state is
    // still Starting but the pointer differs from null, so the still text is replaced by an
    // animated one.
    const QObject* animation = wanted == ServiceState::Starting && state.hasAiServiceAnimationController()
                                   ? &state.aiServiceAnimationController()
                                   : nullptr;
    if (m_serviceStatus != nullptr && wanted == m_shownServiceState && animation == m_shownAnimation) {
        return;
    }
    // Deleting the old label also takes it out of the layout; on the first call the pointer is
    // null and nothing happens. A pointer kept from serviceStatus() is invalid from here on.
    delete m_serviceStatus;
    switch (wanted) {
    case ServiceState::Online:
        m_serviceStatus = greyStatus(QStringLiteral("Service is online"), this);
        break;
    case ServiceState::Failed:
        m_serviceStatus = greyStatus(QStringLiteral("Service start failed"), this);
        break;
    case ServiceState::Starting:
        // Until the health poll has made its animation the text stays still.
        m_serviceStatus =
            new textAnimation(QStringLiteral("Initializing AI service..."), 14,
                              animation != nullptr ? &state.aiServiceAnimationController() : nullptr, this);
        break;
    }
    m_serviceStatus->setObjectName(QStringLiteral("serviceStatus"));
    m_statusHost->addWidget(m_serviceStatus);
    // Remembers what the label was built from, for the comparison in the next call.
    m_shownServiceState = wanted;
    m_shownAnimation = animation;
}

void NewDiagnoseForm::showModalLayer() {
    if (!m_modalLayer) {
        m_modalLayer = new ModalLayer(window());
    }
}

// Hiding gives the window back at once, while deleteLater() lets events still being delivered to
// the layer finish. The pointer is cleared right away, so a new run can create another layer
// before the old one is gone. Does nothing without a layer.
void NewDiagnoseForm::removeModalLayer() {
    if (m_modalLayer) {
        m_modalLayer->hide();
        m_modalLayer->deleteLater();
        m_modalLayer = nullptr;
    }
}
