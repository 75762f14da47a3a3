#include "Pages/HistoryList.h"

#include "Controllers/MainController.h"
#include "Utils/history_search.h"
#include "controls/HistoryDialogs.h"
#include "controls/HistoryListCard.h"
#include "controls/snackbars.h"
#include "services/ThumbnailCache.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcHistoryList, "verdalis.history")

HistoryList::HistoryList(MainController& controller, const QString& searchText, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_searchText(searchText), m_progress(new QProgressBar(this)),
      m_message(new QLabel(this)), m_scroll(new QScrollArea(this)), m_rows(new QWidget),
      m_rowsLayout(new QVBoxLayout(m_rows)) {
    setObjectName(QStringLiteral("historyList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(160, 6);
    m_message->setObjectName(QStringLiteral("historyListMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(8);
    m_rowsLayout->addStretch();
    m_scroll->setWidget(m_rows);
    layout->addWidget(m_progress, 0, Qt::AlignCenter);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_scroll, 1);
    m_message->hide();
    m_scroll->hide();
    build(searchText);
}

void HistoryList::build(const QString& searchText) {
    m_searchText = searchText;
    load(++m_generation);
}

QCoro::Task<QList<History>> HistoryList::readScanHistory() {
    auto reading = m_localDb.getAllHistory();
    co_return co_await reading;
}

QList<History> HistoryList::getFilteredHistory(const QList<History>& list) const {
    return ::getFilteredHistory(list, m_searchText);
}

QString HistoryList::emptyHistoryFilter() const {
    return ::emptyHistoryFilter(m_searchText);
}

void HistoryList::initializeHistoryRelatedStateValues(const QList<History>& list) {
    // After the frame: the totals notify the bound screens, which must not rebuild mid-build.
    QTimer::singleShot(0, this, [this, list] {
        m_controller.updateTotalCropStress(list);
        m_controller.updateTotalDiagnosis(list);
    });
}

QCoro::Task<> HistoryList::load(int generation) {
    QPointer<HistoryList> self(this);
    if (m_scroll->isHidden()) {
        m_progress->show();
    }
    QList<History> all;
    bool failed = false;
    try {
        auto reading = readScanHistory();
        all = co_await reading;
    } catch (const std::exception& error) {
        qCWarning(lcHistoryList) << "reading the scans failed:" << error.what();
        failed = true;
    }
    // A later build has started meanwhile, or the page is gone: this result is stale.
    if (!self || generation != m_generation) {
        co_return;
    }
    m_progress->hide();
    if (failed) {
        showMessage(QStringLiteral("Something went wrong"), QString());
        Q_EMIT built();
        co_return;
    }
    const QList<History> filtered = getFilteredHistory(all);
    initializeHistoryRelatedStateValues(all);
    if (filtered.isEmpty()) {
        showMessage(emptyHistoryFilter(), QStringLiteral("color: #9e9e9e; font-size: 20px;"));
    } else {
        showRows(filtered);
    }
    Q_EMIT built();
}

void HistoryList::showMessage(const QString& text, const QString& style) {
    m_scroll->hide();
    m_message->setStyleSheet(style);
    m_message->setText(text);
    m_message->show();
}

void HistoryList::showRows(const QList<History>& rows) {
    while (m_rowsLayout->count() > 1) {
        QLayoutItem* item = m_rowsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Most recent first: the store returns ascending ids.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const History history = rows[i];
        auto* card = new HistoryListCard(history,
                                         {[this, history] { onHistoryItemSelected(history); },
                                          [this, history] { onEditHistoryItemSelected(history); },
                                          [this, history] {
                                              onDeleteHistoryItemSelected(history);
                                          }},
                                         m_rows);
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, card);
    }
    m_message->hide();
    m_scroll->show();
}

QStringList HistoryList::shownScanNames() const {
    QStringList names;
    if (m_scroll->isHidden()) {
        return names;
    }
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto* card = qobject_cast<HistoryListCard*>(m_rowsLayout->itemAt(i)->widget())) {
            names.append(card->history().scanName);
        }
    }
    return names;
}

QString HistoryList::shownMessage() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

bool HistoryList::isLoading() const {
    return !m_progress->isHidden();
}

void HistoryList::onHistoryItemSelected(const History& history) {
    m_controller.updateSelectedHistory(history);
    m_controller.updateHistoryStackIndex(1);
}

void HistoryList::onEditHistoryItemSelected(const History& history) {
    m_controller.updateSelectedHistory(history);
    m_controller.updateHistoryStackIndex(2);
}

void HistoryList::onDeleteHistoryItemSelected(const History& history) {
    // The dialog is modal; this only matters when the page is driven directly.
    if (m_deleteDialog && m_deleteDialog->isDeleting()) {
        return;
    }
    auto* dialog = new DeleteConfirmationDialog(
        QStringLiteral("Are you sure you want to delete this scan?"),
        QStringLiteral("This operation is not reversible"),
        [self = QPointer<HistoryList>(this), history] {
            return self ? self->deleteScan(history) : []() -> QCoro::Task<bool> {
                co_return false;
            }();
        },
        window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_deleteDialog = dialog;
    dialog->open();
}

QCoro::Task<bool> HistoryList::deleteScan(History history) {
    QPointer<HistoryList> self(this);
    LocalDbServices localDb;
    try {
        auto deleting = localDb.deleteScanWithImages(history);
        co_await deleting;
    } catch (const std::exception& error) {
        qCWarning(lcHistoryList) << "deleting the scan failed:" << error.what();
        if (self) {
            showSimpleSnackBar(self, QStringLiteral("Failed to delete scan"), {SnackBarColors::red});
        }
        co_return false;
    }
    removeStaleThumbnails();
    if (self) {
        m_controller.updateApplicationState();
    }
    co_return true;
}
