#pragma once

#include <QLabel>

// A one-line label that never asks for more width than an ellipsis: a text longer than the space it
// is given is cut with "…", and its tooltip then holds the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // Hides QLabel::setText, which is not virtual: set the text through this class.
    void setText(const QString& text);
    bool isElided() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString shownText() const;
    void updateToolTip();
};
