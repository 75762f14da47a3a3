/*
 * Paints a tiled map with pins and turns pointer input into signals, without changing the centre
 * or zoom itself. Each paint works out the tiles that cover the view, gets their addresses from
 * the callback and asks the cache for images, which can also start loads of absent ones. The
 * cache's signals just cause another paint, which picks up whatever is ready by then. Mouse drags,
 * touchpad pinches and touch pinches share one pair of signals, a start followed by updates whose
 * scale counts from that start.
 */
#include "Pages/map_display/SlippyMapView.h"

#include "Pages/map_display/TileImageCache.h"
#include "Themes/dark.h"
#include "Utils/export/map_pin.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QWheelEvent>
#include <cmath>

namespace {

// How far a press may move and still be a tap on a pin.
constexpr double kTapSlop = 4.0;
// One wheel notch (120 eighths of a degree) scrolls 100 logical pixels.
constexpr double kScrollPerNotch = 100.0;

} // namespace

SlippyMapView::SlippyMapView(TileImageCache& tiles, QWidget* parent) : QWidget(parent), m_tiles(tiles) {
    // Promises Qt that paintEvent() covers the whole widget, which its first fillRect() does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setMinimumSize(120, 120);
    grabGesture(Qt::PinchGesture);
    connect(&m_tiles, &TileImageCache::tileReady, this, qOverload<>(&QWidget::update));
    connect(&m_tiles, &TileImageCache::tileFailed, this, qOverload<>(&QWidget::update));
    connect(&m_tiles, &TileImageCache::retryDue, this, qOverload<>(&QWidget::update));
}

void SlippyMapView::setView(const GeoPosition& centre, double zoom) {
    m_centre = centre;
    m_zoom = zoom;
    update();
}

void SlippyMapView::setPins(const QList<GeoPosition>& pins, int selectedIndex) {
    m_pins = pins;
    m_selectedPin = selectedIndex;
    update();
}

void SlippyMapView::setTileUrlForm(TileUrlForm form) {
    m_tileUrlForm = std::move(form);
    update();
}

QPointF SlippyMapView::viewPointOf(const GeoPosition& position) const {
    return map_tiles::positionToViewPoint(position, m_centre, m_zoom, QSizeF(size()));
}

QRectF SlippyMapView::pinBox(int index) const {
    // The index must be within the pin list. A pin at (100, 100) gets a box from (76, 76).
    const QPointF point = viewPointOf(m_pins.at(index));
    return {point.x() - kPinBox / 2, point.y() - kPinBox / 2, kPinBox, kPinBox};
}

int SlippyMapView::pinAt(const QPointF& point) const {
    // The pin whose centre is nearest wins, as its boxes overlap its neighbours'. At one place the
    // one drawn on top wins: the selected pin, then the later ones.
    int best = -1;
    double bestDistance = 0;
    const auto consider = [&](int i) {
        const QRectF box = pinBox(i);
        if (!box.contains(point)) {
            return;
        }
        const QPointF offset = box.center() - point;
        const double distance = std::hypot(offset.x(), offset.y());
        // Strictly less, so at equal distance the pin considered first stays. With pins at x 100
        // and 120 on one line, a tap at 112 is in both boxes; the distances are 12 and 8, so the
        // second wins.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    };
    // The selection may be out of range, for instance when the list is empty.
    if (m_selectedPin >= 0 && m_selectedPin < m_pins.size()) {
        consider(m_selectedPin);
    }
    for (qsizetype i = m_pins.size() - 1; i >= 0; --i) {
        if (i != m_selectedPin) {
            consider(static_cast<int>(i));
        }
    }
    return best;
}

const QPixmap& SlippyMapView::pinPixmap(bool selected) {
    const qreal ratio = devicePixelRatioF();
    // The stored ratio starts at 0, so the first call renders both pins, and a move to a screen
    // with another ratio renders them again. Painting holds both references at once, which works
    // because the second call finds the ratio unchanged.
    if (ratio != m_pinPixelRatio) {
        m_pinPixelRatio = ratio;
        const auto render = [ratio](const QColor& colour) {
            QPixmap pixmap(QSize(kPinIcon * ratio, kPinIcon * ratio));
            // Set before the painter starts, so that it draws in logical units: at ratio 2 the
            // pixmap has 48 pixels a side but still measures 24 units.
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(colour.darker(150), 0.8));
            painter.setBrush(colour);
            painter.drawPath(mapPinShape(kPinIcon));
            return pixmap;
        };
        m_redPin = render(Dark::selectedPin);
        m_bluePin = render(Dark::pin);
    }
    return selected ? m_redPin : m_bluePin;
}

void SlippyMapView::paintPlaceholder(QPainter& painter, const QRectF& rect, bool failed) const {
    // Neutral grey with a faint grid, so a missing tile reads as "no picture" rather than as land.
    painter.fillRect(rect, failed ? Dark::tileFailed : Dark::tilePlaceholder);
    painter.setPen(QPen(Dark::tileGrid, 1));
    const double step = rect.width() / 4;
    for (int i = 1; i < 4; ++i) {
        painter.drawLine(QPointF(rect.left() + i * step, rect.top()),
                         QPointF(rect.left() + i * step, rect.bottom()));
        painter.drawLine(QPointF(rect.left(), rect.top() + i * step),
                         QPointF(rect.right(), rect.top() + i * step));
    }
}

void SlippyMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Dark::tilePlaceholder);
    m_lastPaintedUrls.clear();
    int shownTiles = 0;
    int failedTiles = 0;
    // The side in device pixels, twice kTileSize at a ratio of 2.
    const int pixelSide = static_cast<int>(std::lround(map_tiles::kTileSize * devicePixelRatioF()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const map_tiles::PlacedTile& placed :
         map_tiles::tilesCoveringView(m_centre, m_zoom, QSizeF(size()))) {
        const QString url = m_tileUrlForm ? m_tileUrlForm(placed.address) : QString();
        m_lastPaintedUrls.append(url);
        // Snap to whole pixels so neighbouring tiles leave no hairline between them.
        const QRectF target(std::floor(placed.rect.left()), std::floor(placed.rect.top()),
                            std::ceil(placed.rect.right()) - std::floor(placed.rect.left()),
                            std::ceil(placed.rect.bottom()) - std::floor(placed.rect.top()));
        // Without an address there is nothing to load, so the tile counts as failed and the cache
        // is not asked.
        if (url.isEmpty()) {
            paintPlaceholder(painter, target, true);
            ++failedTiles;
            continue;
        }
        const std::optional<QImage> image = m_tiles.tile(url, pixelSide);
        if (image) {
            painter.drawImage(target, *image);
            ++shownTiles;
        } else {
            const bool failed = m_tiles.state(url) == TileImageCache::State::Failed;
            paintPlaceholder(painter, target, failed);
            failedTiles += failed ? 1 : 0;
        }
    }
    // Tiles still loading do not count: two failed and four loading give true, a single shown tile
    // gives false, and nothing but loading tiles gives false.
    setTilesUnavailable(shownTiles == 0 && failedTiles > 0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QPixmap& blue = pinPixmap(false);
    const QPixmap& red = pinPixmap(true);
    // The margin keeps pins whose centre is just outside the view, as part of the icon can still
    // be inside.
    const QRectF visible = QRectF(rect()).adjusted(-kPinBox, -kPinBox, kPinBox, kPinBox);
    const auto drawPin = [&](qsizetype i, const QPixmap& pixmap) {
        const QPointF point = viewPointOf(m_pins[i]);
        if (visible.contains(point)) {
            painter.drawPixmap(QPointF(point.x() - kPinIcon / 2, point.y() - kPinIcon / 2), pixmap);
        }
    };
    for (qsizetype i = 0; i < m_pins.size(); ++i) {
        if (i != m_selectedPin) {
            drawPin(i, blue);
        }
    }
    // The selected pin last, so that no blue pin at the same place hides it.
    if (m_selectedPin >= 0 && m_selectedPin < m_pins.size()) {
        drawPin(m_selectedPin, red);
    }
}

void SlippyMapView::setTilesUnavailable(bool unavailable) {
    if (unavailable != m_tilesUnavailable) {
        m_tilesUnavailable = unavailable;
        Q_EMIT tilesUnavailableChanged(unavailable);
    }
}

void SlippyMapView::wheelEvent(QWheelEvent* event) {
    // Scrolling down is a positive distance, as for a scrolled page.
    const double distance = !event->pixelDelta().isNull()
                                ? -static_cast<double>(event->pixelDelta().y())
                                : -event->angleDelta().y() / 120.0 * kScrollPerNotch;
    // One notch down has an angle delta of -120 and gives +100. A purely sideways scroll gives 0
    // and is not reported.
    if (distance != 0) {
        Q_EMIT wheelScrolled(distance);
    }
    // Accepted in either case, so that the scroll does not also move a parent.
    event->accept();
}

void SlippyMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressPoint = event->position();
    m_dragging = false;
    // Sent for each left press, since a drag cannot be told from a tap yet; a tap is then a start
    // without updates.
    Q_EMIT scaleStarted(event->position());
}

void SlippyMapView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressPoint || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF moved = event->position() - *m_pressPoint;
    // A move of (3, 2) is 3.6 long and still a tap; (3, 3) is 4.2 and a drag. Once set, the flag
    // stays until release, so coming back to the start makes no tap.
    if (!m_dragging && std::hypot(moved.x(), moved.y()) > kTapSlop) {
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (m_dragging) {
        Q_EMIT scaleUpdated(1.0, event->position());
    }
}

void SlippyMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        return;
    }
    const bool wasTap = !m_dragging;
    m_pressPoint.reset();
    m_dragging = false;
    unsetCursor();
    if (wasTap) {
        const int pin = pinAt(event->position());
        if (pin >= 0) {
            Q_EMIT pinTapped(pin);
        }
    }
}

bool SlippyMapView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        // Touchpad pinches: the value is the change of scale since the previous event.
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            m_pinchScale = 1.0;
            Q_EMIT scaleStarted(gesture->position());
        } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The updates carry the scale since the start, so the steps are multiplied up: two
            // steps of 0.1 give 1.1 * 1.1 = 1.21.
            m_pinchScale *= 1.0 + gesture->value();
            Q_EMIT scaleUpdated(m_pinchScale, gesture->position());
        }
        return true;
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestureEvent = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestureEvent->gesture(Qt::PinchGesture))) {
            const QPointF focal = mapFromGlobal(pinch->centerPoint());
            if (pinch->state() == Qt::GestureStarted) {
                Q_EMIT scaleStarted(focal);
            } else if (pinch->state() == Qt::GestureUpdated) {
                // This factor already counts from the gesture's start, so it needs no running
                // product.
                Q_EMIT scaleUpdated(pinch->totalScaleFactor(), focal);
            }
            gestureEvent->accept(pinch);
            return true;
        }
    }
    // Mouse, wheel and paint events reach their handlers through this call.
    return QWidget::event(event);
}
