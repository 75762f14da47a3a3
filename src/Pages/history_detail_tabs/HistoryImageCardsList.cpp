#include "Pages/history_detail_tabs/HistoryImageCardsList.h"

#include "Controllers/MainController.h"
#include "Pages/history_detail_tabs/CardThumbnails.h"
#include "Utils/detection_threshold.h"
#include "Utils/history_image_filter.h"
#include "Utils/map_hand_over.h"
#include "controls/HistoryImageCard.h"
#include "controls/snackbars.h"
#include "entities/CheckedClasses.h"
#include "services/DamagedRecord.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "services/TreeStore.h"
#include "trees/trees_line.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFuture>
#include <QHideEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcImageCards, "verdalis.history.cards")

namespace {

// Cards are made in steps this long before the event loop runs again (a card takes about a
// millisecond): the first ones show at once, and a list of hundreds fills without holding up frames.
constexpr qint64 kCardStepNanoseconds = 4'000'000;
const QSize kEnlargedCard{750, 500};

QString imageDialogTitleText() {
    return QStringLiteral(
        "The numbers displayed below represent how confident the AI system\n"
        "is that the image has a certain crop stress (Abiotic, Diseased or Pest).\n"
        "\n"
        "An output of 0.68 for a crop stress means that the system is 68% confident that the "
        "crop stress is present.");
}

} // namespace

HistoryImageCardsList::HistoryImageCardsList(MainController& controller, std::optional<QString> filterKey,
                                             int cardSizeIncrease, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_filterKey(std::move(filterKey)),
      m_cardSizeIncrease(cardSizeIncrease), m_progress(new QProgressBar(this)), m_message(new QLabel(this)),
      m_scroll(new QScrollArea(this)), m_cardsHolder(new QWidget),
      m_cardsLayout(new QVBoxLayout(m_cardsHolder)) {
    setObjectName(QStringLiteral("historyImageCardsList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(120, 6);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->hide();
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A holder, not a control: Tab goes to the cards' buttons.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The cards narrow to the pane: nothing of them is ever behind a horizontal scrollbar.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardsLayout->setContentsMargins(4, 4, 4, 4);
    // The holder grows with each batch of cards before they are placed: squeezed into its old
    // height they would overlap, all be drawn, and all ask for their pictures.
    m_cardsLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_cardsLayout->setSpacing(10);
    m_cardsLayout->addStretch();
    m_scroll->setWidget(m_cardsHolder);
    m_treesLine = new QLabel(this);
    m_treesLine->setObjectName(QStringLiteral("treesLine"));
    m_treesLine->setWordWrap(true);
    m_treesLine->hide();
    layout->addWidget(m_treesLine);
    layout->addWidget(m_progress, 0, Qt::AlignCenter);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_scroll, 1);
    connect(&CardThumbnails::shared(), &CardThumbnails::thumbnailReady, this, [this](qint64 imageId) {
        for (HistoryImageCard* card : std::as_const(m_cards)) {
            if (card->image().id == imageId && card->wantsPicture()) {
                requestPicture(card);
            }
        }
    });
    connect(&CardThumbnails::shared(), &CardThumbnails::imageDamaged, this,
            &HistoryImageCardsList::leaveOutDamaged);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryImageCardsList::releaseFarPictures);
}

void HistoryImageCardsList::build(int cardSizeIncrease) {
    m_cardSizeIncrease = cardSizeIncrease;
    for (HistoryImageCard* card : std::as_const(m_cards)) {
        card->setCardSizeIncrease(cardSizeIncrease);
    }
    load(++m_generation);
}

QList<Image> HistoryImageCardsList::filterScanImages(const QList<Image>& images) const {
    return ::filterScanImages(images, m_filterKey);
}

QCoro::Task<> HistoryImageCardsList::load(int generation) {
    QPointer<HistoryImageCardsList> self(this);
    if (m_cards.isEmpty()) {
        m_progress->show();
    }
    const qint64 historyId = m_controller.appState().selectedHistory.id.value_or(0);
    QList<Image> images;
    bool failed = false;
    try {
        // The records without their bytes: the cards get pictures from thumbnails.
        auto reading = m_localDb.getImageSummariesForHistory(historyId);
        images = co_await reading;
    } catch (const std::exception& error) {
        qCWarning(lcImageCards) << "reading the images failed:" << error.what();
        failed = true;
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    if (historyId != m_damagedOfHistory) {
        m_damagedOfHistory = historyId;
        m_damagedIds.clear();
        m_noticeShown = false;
    }
    images.removeIf([this](const Image& image) { return image.id && m_damagedIds.contains(*image.id); });
    if (failed) {
        m_progress->hide();
        qDeleteAll(m_cards);
        m_cards.clear();
        m_scroll->hide();
        m_message->setText(QStringLiteral("Something went wrong"));
        m_message->show();
        Q_EMIT built();
        co_return;
    }
    QList<Image> cardList = filterScanImages(images);
    const std::optional<QString> className = CheckedClasses::classOfFilterKey(m_filterKey);
    QString notice;
    if (images.isEmpty() && m_damagedIds.isEmpty() && historyId != 0) {
        // The scan stays with its counts after its images were deleted (or never came to this device).
        notice = deletedImagesNotice();
    }
    try {
        if (const double threshold = m_controller.appState().detectionConfidenceThreshold; threshold > 0.0) {
            auto reading = m_localDb.getDetectionsForHistory(historyId);
            const QMap<qint64, QList<Detection>> detections = co_await reading;
            if (!self || generation != m_generation) {
                co_return;
            }
            cardList = filterByConfidence(cardList, detections, className, threshold);
        }
        // An empty tab of a class the scan's service cannot see says so: its 0 is no finding.
        if (notice.isEmpty() && cardList.isEmpty() && className) {
            auto reading = m_localDb.getCheckedClasses(historyId);
            const CheckedClasses checked = co_await reading;
            if (!self || generation != m_generation) {
                co_return;
            }
            if (!checked.checks(*className)) {
                notice = CheckedClasses::notCheckedNotice(*className);
            }
        }
    } catch (const std::exception& error) {
        // What is derived from the images only refines the view; the cards show as read.
        qCWarning(lcImageCards) << "reading the findings failed:" << error.what();
    }
    QString treesText;
    try {
        auto opening = m_localDb.openDB();
        const std::shared_ptr<ObjectStore> db = co_await opening;
        auto reading =
            db->read([historyId](StoreSession& session) { return TreeStore::treesOf(session, historyId); });
        const std::optional<ScanTrees> trees = co_await reading;
        if (!self || generation != m_generation) {
            co_return;
        }
        if (trees) {
            treesText = trees_line::text(*trees);
        }
    } catch (const std::exception& error) {
        qCWarning(lcImageCards) << "reading the trees failed:" << error.what();
    }
    m_treesLine->setText(treesText);
    m_treesLine->setVisible(!treesText.isEmpty());
    m_progress->hide();
    setScanImageHistory(cardList);
    // After this frame, as one step, so no map draws a half-filled list.
    QTimer::singleShot(0, this, &HistoryImageCardsList::handPositionsToMap);
    showCards();
    if (!notice.isEmpty()) {
        m_scroll->hide();
        m_message->setText(notice);
        m_message->show();
    }
    if (!m_damagedIds.isEmpty() && !m_noticeShown) {
        showUnreadableNotice();
    }
    Q_EMIT built();
}

QString HistoryImageCardsList::treesLineText() const {
    return m_treesLine->text();
}

QString HistoryImageCardsList::deletedImagesNotice() {
    return QStringLiteral("The images of this scan were deleted from this device");
}

QString HistoryImageCardsList::unreadableImagesNotice(qsizetype count) {
    return count == 1 ? QStringLiteral("1 image could not be read and is not shown")
                      : QStringLiteral("%1 images could not be read and are not shown").arg(count);
}

void HistoryImageCardsList::showUnreadableNotice() {
    m_noticeShown = true;
    showSimpleSnackBar(this, unreadableImagesNotice(m_damagedIds.size()), {SnackBarColors::red});
}

void HistoryImageCardsList::leaveOutDamaged(qint64 imageId) {
    const auto at = std::find_if(m_scanImages.cbegin(), m_scanImages.cend(),
                                 [imageId](const Image& image) { return image.id == imageId; });
    if (at == m_scanImages.cend()) {
        return;
    }
    const qsizetype index = at - m_scanImages.cbegin();
    m_damagedIds.insert(imageId);
    m_scanImages.removeAt(index);
    if (index < m_cards.size()) {
        // The notice can come while the cards are being painted: the card goes once that is over.
        auto* card = m_cards.takeAt(index);
        card->hide();
        card->deleteLater();
    }
    // A hidden tab's list leaves the shared map and the window alone; its next build tells.
    if (!isVisible()) {
        m_noticeShown = false;
        return;
    }
    handPositionsToMap();
    showUnreadableNotice();
}

void HistoryImageCardsList::handPositionsToMap() {
    QList<GeoPosition> positions;
    for (const Image& image : std::as_const(m_scanImages)) {
        positions.append({image.latCoordinates, image.longCoordinates});
    }
    initializeMapCoordsAfterBuild(m_controller.appState(), positions);
}

void HistoryImageCardsList::showCards() {
    m_message->hide();
    m_scroll->show();
    // The same images in the same order keep their cards (and pictures): a split drag rebuilds often.
    bool same = m_cards.size() == m_scanImages.size();
    for (qsizetype i = 0; same && i < m_cards.size(); ++i) {
        same = m_cards[i]->image() == m_scanImages[i];
    }
    if (same) {
        return;
    }
    qDeleteAll(m_cards);
    m_cards.clear();
    addCards(0);
}

void HistoryImageCardsList::addCards(int from) {
    const int generation = m_generation;
    const int count = static_cast<int>(m_scanImages.size());
    const QString label = conditionLabel(m_filterKey);
    QElapsedTimer step;
    step.start();
    int to = from;
    // A card is started only when, at the step's average so far, it ends within the step's time.
    const auto fitsInStep = [&] {
        const qint64 elapsed = step.nsecsElapsed();
        return elapsed + elapsed / (to - from) < kCardStepNanoseconds;
    };
    while (to < count && (to == from || fitsInStep())) {
        auto* card = new HistoryImageCard(to, m_scanImages[to], label, m_cardSizeIncrease, m_cardsHolder);
        // A card's place, not the index it was made with: a damaged image's card may go before it.
        connect(card, &HistoryImageCard::enlargeRequested, this,
                [this, card] { onZoomScan(static_cast<int>(m_cards.indexOf(card))); });
        connect(card, &HistoryImageCard::locationRequested, this, [this, card] {
            onScanClicked(m_controller.appState(), static_cast<int>(m_cards.indexOf(card)));
        });
        connect(card, &HistoryImageCard::shown, this, [this, card] { requestPicture(card); });
        // Styled now, within the step, rather than all at once when the batch is shown.
        card->ensurePolished();
        m_cardsLayout->insertWidget(m_cardsLayout->count() - 1, card, 0, Qt::AlignHCenter);
        // Shown within the step too: the layout would otherwise queue one show per card, and a whole
        // batch of them would run in a single turn of the event loop.
        if (isVisible()) {
            card->setVisible(true);
        }
        m_cards.append(card);
        ++to;
    }
    if (to < count) {
        // A timer, not a zero-time call: the paint and the other timers get their turn between steps.
        QTimer::singleShot(1, this, [this, generation] {
            if (generation == m_generation && m_cards.size() < m_scanImages.size()) {
                addCards(static_cast<int>(m_cards.size()));
            }
        });
    }
}

void HistoryImageCardsList::requestPicture(HistoryImageCard* card) {
    if (!card->image().id) {
        return;
    }
    if (const std::optional<QImage> picture = CardThumbnails::shared().thumbnail(*card->image().id)) {
        card->setPicture(*picture);
    }
}

// Decoded pictures are kept for the cards on view and a pane's height above and below it, so that a
// long list scrolled through, or opened again and again, holds a few panes of pictures at most.
void HistoryImageCardsList::releaseFarPictures() {
    const int top = m_scroll->verticalScrollBar()->value();
    const int pane = m_scroll->viewport()->height();
    const QRect kept(0, top - pane, m_cardsHolder->width(), 3 * pane);
    for (HistoryImageCard* card : std::as_const(m_cards)) {
        if (!card->geometry().intersects(kept)) {
            card->releasePicture();
        }
    }
}

// Out of sight (another tab, another page of the History screen) no card keeps its picture: the
// shared thumbnails give them back at once when the list is shown again.
void HistoryImageCardsList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) {
        return;
    }
    // The next showing tells again of the images it leaves out.
    m_noticeShown = false;
    for (HistoryImageCard* card : std::as_const(m_cards)) {
        card->releasePicture();
    }
}

int HistoryImageCardsList::cardsWithPictures() const {
    return static_cast<int>(std::count_if(m_cards.cbegin(), m_cards.cend(),
                                          [](const HistoryImageCard* card) { return card->hasPicture(); }));
}

QString HistoryImageCardsList::shownMessage() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

bool HistoryImageCardsList::isLoading() const {
    return !m_progress->isHidden();
}

void HistoryImageCardsList::showImageDialog(int index) {
    if (index < 0 || index >= m_scanImages.size()) {
        return;
    }
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("imageDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(imageDialogTitleText(), dialog);
    title->setObjectName(QStringLiteral("imageDialogTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFixedSize(450, 110);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* picture = new QLabel(dialog);
    picture->setObjectName(QStringLiteral("enlargedPicture"));
    picture->setFixedSize(kEnlargedCard);
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    // The theme's amber button with its near-black label; Enter or Space closes the dialog.
    close->setCursor(Qt::PointingHandCursor);
    close->setDefault(true);
    close->setFocus(Qt::OtherFocusReason);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    m_imageDialog = dialog;
    dialog->open();
    if (m_scanImages[index].id) {
        loadEnlarged(*m_scanImages[index].id, picture);
    }
}

QCoro::Task<> HistoryImageCardsList::loadEnlarged(qint64 imageId, QPointer<QLabel> target) {
    try {
        LocalDbServices localDb;
        auto loading = localDb.getImageBytes(imageId);
        const QByteArray bytes = co_await loading;
        const qreal ratio = target ? target->devicePixelRatioF() : 1.0;
        const QSize pixels = kEnlargedCard * ratio;
        QFuture<QImage> decoding = QtConcurrent::run(&CardThumbnails::decodeFitting, bytes, pixels);
        QImage image = co_await decoding;
        if (target && !image.isNull()) {
            image.setDevicePixelRatio(ratio);
            target->setPixmap(QPixmap::fromImage(image));
        }
    } catch (const DamagedRecordError&) {
        // Its card goes too; the store names the record on the console.
        if (target) {
            if (auto* dialog = qobject_cast<QDialog*>(target->window())) {
                dialog->reject();
            }
        }
        CardThumbnails::shared().reportDamaged(imageId);
    } catch (const std::exception& error) {
        qCWarning(lcImageCards) << "reading the image failed:" << error.what();
    }
}
