#pragma once

#include "entities/Image.h"
#include "services/LocalDbServices.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class HistoryImageCard;
class MainController;
class QDialog;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

// The image cards of a detail tab: the selected scan's images that pass the filter key, most
// conditions first. Each build reads the images again (without their bytes) and hands their
// positions to the map; pictures come from card thumbnails, full bytes only for the enlarged view.
// An image found damaged when its bytes are read loses its card and its pin, and the window tells
// how many of the scan's images are left out; the record stays in the file as it is.
class HistoryImageCardsList : public QWidget {
    Q_OBJECT
public:
    HistoryImageCardsList(MainController& controller, std::optional<QString> filterKey, int cardSizeIncrease,
                          QWidget* parent = nullptr);

    void build(int cardSizeIncrease);
    QList<Image> filterScanImages(const QList<Image>& images) const;
    void setScanImageHistory(const QList<Image>& images) { m_scanImages = images; }
    const QList<Image>& scanImageHistory() const { return m_scanImages; }
    void showImageDialog(int index);
    void onZoomScan(int index) { showImageDialog(index); }
    static QString unreadableImagesNotice(qsizetype count);
    // Shown in place of the cards when the store holds no image of the scan.
    static QString deletedImagesNotice();
    // The images of the scan on show left out as damaged.
    qsizetype unreadableImages() const { return m_damagedIds.size(); }

    QList<HistoryImageCard*> cards() const { return m_cards; }
    QString shownMessage() const;
    // The line on the scan's trees above the cards; empty when it has none stored.
    QString treesLineText() const;
    bool isLoading() const;
    QDialog* openImageDialog() const { return m_imageDialog; }

    // Cards holding a decoded picture.
    int cardsWithPictures() const;

Q_SIGNALS:
    void built();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void releaseFarPictures();
    QCoro::Task<> load(int generation);
    QCoro::Task<> loadEnlarged(qint64 imageId, QPointer<QLabel> target);
    void showCards();
    void addCards(int from);
    void requestPicture(HistoryImageCard* card);
    void leaveOutDamaged(qint64 imageId);
    void showUnreadableNotice();
    void handPositionsToMap();

    MainController& m_controller;
    std::optional<QString> m_filterKey;
    int m_cardSizeIncrease;
    LocalDbServices m_localDb;
    QList<Image> m_scanImages;
    QList<HistoryImageCard*> m_cards;
    int m_generation = 0;
    QProgressBar* m_progress;
    QLabel* m_message;
    QLabel* m_treesLine = nullptr;
    QScrollArea* m_scroll;
    QWidget* m_cardsHolder;
    QVBoxLayout* m_cardsLayout;
    QPointer<QDialog> m_imageDialog;
    // Per scan on show: a rebuild keeps them out, the notice is shown once per showing.
    qint64 m_damagedOfHistory = -1;
    QSet<qint64> m_damagedIds;
    bool m_noticeShown = false;
};
