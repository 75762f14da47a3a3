/*
 * Draws an icon on a transparent pixmap; painting must end before the pixmap becomes the icon.
 */
#include "controls/drawnIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon drawnIcon(int side, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}
