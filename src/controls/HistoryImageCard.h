#pragma once

#include "entities/Image.h"

#include <QFrame>
#include <QImage>
#include <QString>

class QLabel;
class QToolButton;

// Shows a picture centred in its box, scaled to fit; a neutral box until it has one.
class HistoryImageLoader : public QWidget {
    Q_OBJECT
public:
    explicit HistoryImageLoader(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// One image card of a detail tab: picture, enlarge and location buttons, condition label,
// position text with its "Copy" menu, and the date line.
class HistoryImageCard : public QFrame {
    Q_OBJECT
public:
    HistoryImageCard(int index, const Image& image, const QString& conditionLabel, int cardSizeIncrease,
                     QWidget* parent = nullptr);

    int index() const { return m_index; }
    const Image& image() const { return m_image; }
    void setCardSizeIncrease(int increase);
    QSize sizeHint() const override;
    void setPicture(const QImage& picture);
    bool hasPicture() const;
    // Drops the decoded picture; the card asks for it again when it is next drawn.
    void releasePicture();
    // Drawn and waiting for its picture.
    bool wantsPicture() const { return m_asked && !hasPicture(); }

    QToolButton* enlargeButton() const { return m_enlarge; }
    QToolButton* locationButton() const { return m_location; }
    QToolButton* copyMenuButton() const { return m_copy; }
    QString positionText() const;
    QString dateLine() const;
    QString conditionText() const;
    // What "Copy" puts on the clipboard.
    QString copyText() const;

Q_SIGNALS:
    void enlargeRequested(int index);
    void locationRequested(int index);
    // Drawn without its picture, the first time since it had none.
    void shown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index;
    Image m_image;
    bool m_asked = false;
    QSize m_preferred;
    HistoryImageLoader* m_picture;
    QToolButton* m_enlarge;
    QToolButton* m_location;
    QLabel* m_condition;
    QLabel* m_position;
    QToolButton* m_copy;
    QLabel* m_date;
};
