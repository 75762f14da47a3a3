/*
 * Puts a tile map under a few buttons and ties it to the controller's shared centre, zoom and
 * positions. The zoom, location, wheel and gesture handlers change the controller, not the view;
 * the connected change signals lead to refresh(), which copies the state into the view. The map
 * type stays in the display and reaches the view through the tile address callback at the next
 * paint. A tapped pin comes back as an index and opens a popup placed in screen coordinates.
 */
#include "Pages/map_display/MapDisplay.h"

#include "Controllers/MainController.h"
#include "Pages/map_display/SlippyMapView.h"
#include "Pages/map_display/TileImageCache.h"
#include "Themes/dark.h"
#include "Utils/config.h"
#include "Utils/history_card_text.h"
#include "Utils/map_position.h"
#include "Utils/map_tiles.h"
#include "controls/drawnIcon.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The my-location symbol: a ring with a dot and four ticks.
QIcon myLocationIcon(const QColor& colour) {
    // All coordinates lie in a 48 unit square with its centre at (24, 24). The ticks end 13 units
    // from the centre, which is the ring's radius, so they join the ring.
    return drawnIcon(48, [&](QPainter& painter) {
        painter.setPen(QPen(colour, 4));
        painter.drawEllipse(QPointF(24, 24), 13, 13);
        painter.drawLine(QPointF(24, 2), QPointF(24, 11));
        painter.drawLine(QPointF(24, 37), QPointF(24, 46));
        painter.drawLine(QPointF(2, 24), QPointF(11, 24));
        painter.drawLine(QPointF(37, 24), QPointF(46, 24));
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(24, 24), 6, 6);
    });
}

// Right of the pin when it fits in the map, else left of it; level with the pin, kept inside the map
// as far as the map is tall enough.
QPoint besidePin(const QRect& pin, const QSize& popup, const QRect& area) {
    constexpr int gap = 4;
    // QRect::right() is the last column inside, hence the + 1. A 48 wide pin at x 300 gives 347 +
    // 1 + 4 = 352; a 200 wide popup would then end at 552, so in an area 400 wide from 0 it goes
    // left, to 300 - 4 - 200 = 96.
    int x = pin.right() + 1 + gap;
    if (x + popup.width() > area.right() + 1) {
        x = std::max(area.left(), pin.left() - gap - popup.width());
    }
    int y = pin.center().y() - popup.height() / 2;
    // The top limit is applied last, so a popup taller than the area starts at its top and runs
    // over the bottom.
    y = std::min(y, area.bottom() + 1 - popup.height());
    y = std::max(y, area.top());
    return {x, y};
}

QToolButton* zoomButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    button->setFixedSize(32, 32);
    button->setAutoRaise(true);
    return button;
}

} // namespace

MapDisplay::MapDisplay(MainController& controller, QWidget* parent)
    : MapDisplay(controller, TileImageCache::shared(), MapTileSettings::load(), parent) {}

// The controller and the cache are held by reference and must outlive the display, while the
// settings are copied. The view is created first among the children, which puts it at the bottom
// of the stack with the buttons and the notice above it.
MapDisplay::MapDisplay(MainController& controller, TileImageCache& tiles, const MapTileSettings& settings,
                       QWidget* parent)
    : QWidget(parent), m_controller(controller), m_tiles(tiles), m_settings(settings),
      m_view(new SlippyMapView(tiles, this)), m_myLocationButton(new QToolButton(this)),
      m_zoomPanel(new QWidget(this)), m_mapTypeCard(new QToolButton(this)),
      m_offlineNotice(new QLabel(QStringLiteral("Map tiles unavailable offline"), this)) {
    setMinimumWidth(120);
    // Said over the map while it can show no tile, so a grey grid is not taken for the map.
    m_offlineNotice->setObjectName(QStringLiteral("mapOfflineNotice"));
    // Presses on the notice pass to the map under it, so a drag can start there.
    m_offlineNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_offlineNotice->adjustSize();
    // Hidden to match the view's starting state, as the view reports only changes.
    m_offlineNotice->hide();
    connect(m_view, &SlippyMapView::tilesUnavailableChanged, m_offlineNotice, &QWidget::setVisible);
    m_view->setTileUrlForm([this](const map_tiles::TileAddress& tile) { return getMapUrl(tile); });

    m_myLocationButton->setObjectName(QStringLiteral("myLocationButton"));
    m_myLocationButton->setToolTip(QStringLiteral("My Location"));
    m_myLocationButton->setIcon(myLocationIcon(Dark::myLocationIcon));
    m_myLocationButton->setIconSize(QSize(24, 24));
    m_myLocationButton->setFixedSize(48, 48);
    m_myLocationButton->setCursor(Qt::PointingHandCursor);

    m_zoomPanel->setObjectName(QStringLiteral("zoomPanel"));
    m_zoomPanel->setAttribute(Qt::WA_StyledBackground);
    auto* zoomLayout = new QVBoxLayout(m_zoomPanel);
    zoomLayout->setContentsMargins(2, 2, 2, 2);
    zoomLayout->setSpacing(0);
    QToolButton* zoomIn = zoomButton(QStringLiteral("+"), QStringLiteral("zoomInButton"), m_zoomPanel);
    QToolButton* zoomOut = zoomButton(QString(QChar(0x2212)), QStringLiteral("zoomOutButton"), m_zoomPanel);
    zoomLayout->addWidget(zoomIn);
    zoomLayout->addWidget(zoomOut);
    m_zoomPanel->adjustSize();

    m_mapTypeCard->setObjectName(QStringLiteral("mapTypeCard"));
    m_mapTypeCard->setCursor(Qt::PointingHandCursor);
    m_mapTypeCard->setIcon(QIcon(AppConfig::assetPath(QStringLiteral("assets/satellite_map.jpeg"))));
    m_mapTypeCard->setIconSize(QSize(52, 40));
    m_mapTypeCard->setFixedSize(60, 48);

    connect(m_myLocationButton, &QToolButton::clicked, this, &MapDisplay::gotoDefault);
    connect(zoomIn, &QToolButton::clicked, this, &MapDisplay::onZoomIn);
    connect(zoomOut, &QToolButton::clicked, this, &MapDisplay::onZoomOut);
    connect(m_mapTypeCard, &QToolButton::clicked, this, &MapDisplay::onSwitchMapType);
    connect(m_view, &SlippyMapView::wheelScrolled, this, &MapDisplay::onScroll);
    connect(m_view, &SlippyMapView::scaleStarted, this, &MapDisplay::onScaleStart);
    connect(m_view, &SlippyMapView::scaleUpdated, this, &MapDisplay::onScaleUpdate);
    connect(m_view, &SlippyMapView::pinTapped, this, &MapDisplay::showPinCoordinates);

    AppState& state = m_controller.appState();
    connect(&state.mapController, &MapController::changed, this, &MapDisplay::refresh);
    connect(&state.selectedCoordinateIndex, &ObservableInt::changed, this, &MapDisplay::refresh);
    refresh();
}

void MapDisplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again when the display is hidden and shown, and a second connection would
    // run refresh() twice per change.
    if (!m_observingPositions) {
        m_observingPositions = true;
        // The position list is watched from the first frame on; the connection ends with the display.
        QTimer::singleShot(0, this, [this] {
            connect(&m_controller.appState().mapCoordinates, &ObservablePositionList::changed, this,
                    &MapDisplay::refresh);
            // Catches up with changes made to the list before the connection existed.
            refresh();
        });
    }
}

QString MapDisplay::getMapUrl(const map_tiles::TileAddress& tile) const {
    return ::getMapUrl(m_settings, m_mapType, tile);
}

void MapDisplay::refresh() {
    const AppState& state = m_controller.appState();
    m_view->setView(state.mapController.center(), state.mapController.zoom());
    m_view->setPins(state.mapCoordinates.values(), state.selectedCoordinateIndex.value());
}

void MapDisplay::gotoDefault() {
    AppState& state = m_controller.appState();
    if (state.mapCoordinates.isEmpty()) {
        return;
    }
    // Goes to the first position, whichever is selected, and leaves the zoom alone.
    state.mapController.setCenter(state.mapCoordinates.at(0));
}

void MapDisplay::onZoomIn() {
    MapController& map = m_controller.appState().mapController;
    const double zoom = zoomedIn(map.zoom());
    if (zoom != map.zoom()) {
        map.setZoom(zoom);
    }
}

void MapDisplay::onZoomOut() {
    MapController& map = m_controller.appState().mapController;
    map.setZoom(zoomedOut(map.zoom()));
}

void MapDisplay::onSwitchMapType() {
    m_mapType = m_mapType == MapType::Mapbox ? MapType::Google : MapType::Mapbox;
    // The controller has not changed, so no refresh() follows; a repaint is enough, as it asks for
    // the tile addresses anew.
    m_view->update();
}

void MapDisplay::onScaleStart(const QPointF& focalPoint) {
    m_gesture.start(focalPoint);
}

void MapDisplay::onScaleUpdate(double scale, const QPointF& focalPoint) {
    MapController& map = m_controller.appState().mapController;
    // An outcome is applied either as a pan or as a zoom, so one update never does both. The pan
    // is applied to the current centre, on top of the moves of earlier updates.
    const MapScaleGesture::Outcome outcome = m_gesture.update(scale, focalPoint, map.zoom());
    if (outcome.pan) {
        map.setCenter(map_tiles::dragged(map.center(), map.zoom(), *outcome.pan));
    } else {
        map.setZoom(outcome.zoom);
    }
}

void MapDisplay::onScroll(double scrollDistance) {
    MapController& map = m_controller.appState().mapController;
    map.setZoom(zoomedByScroll(map.zoom(), scrollDistance));
}

void MapDisplay::showPinCoordinates(int index) {
    const AppState& state = m_controller.appState();
    // The index comes from the view's own copy of the pins, so it is checked against the
    // controller's list.
    if (index < 0 || index >= state.mapCoordinates.size()) {
        return;
    }
    const GeoPosition position = state.mapCoordinates.at(index);
    // The QPointer becomes null once a closed popup is deleted, so only a living one is closed
    // here.
    if (m_coordinatesDialog) {
        m_coordinatesDialog->close();
    }
    // A popup closes when the pointer is pressed beside it; it has no buttons.
    auto* dialog = new QDialog(this, Qt::Popup | Qt::FramelessWindowHint);
    dialog->setObjectName(QStringLiteral("pinCoordinatesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* text = new QLabel(pinCoordinatesText(position.latitude, position.longitude), dialog);
    text->setObjectName(QStringLiteral("pinCoordinatesText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    dialog->adjustSize();
    // The pin box is in view coordinates, but a popup is a window and moves in screen coordinates,
    // so the pin and the map area are both converted. The popup's size must be settled by now, as
    // besidePin() uses it.
    const QRect pin = m_view->pinBox(index).toAlignedRect();
    const QRect area(m_view->mapToGlobal(QPoint(0, 0)), m_view->size());
    dialog->move(besidePin(QRect(m_view->mapToGlobal(pin.topLeft()), pin.size()), dialog->size(), area));
    m_coordinatesDialog = dialog;
    dialog->show();
}

void MapDisplay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void MapDisplay::placeOverlays() {
    m_view->setGeometry(rect());
    constexpr int margin = 12;
    m_offlineNotice->adjustSize();
    m_offlineNotice->move(margin, margin);
    m_myLocationButton->move(width() - m_myLocationButton->width() - margin, margin);
    m_zoomPanel->move(width() - m_zoomPanel->width() - margin, height() - m_zoomPanel->height() - margin);
    // Reads the panel's new y, so the panel must be moved first. With a map 600 high and a panel
    // 68 high, the panel goes to 600 - 68 - 12 = 520 and the 48 high card to 520 - 48 - 8 = 464.
    m_mapTypeCard->move(width() - m_mapTypeCard->width() - margin,
                        m_zoomPanel->y() - m_mapTypeCard->height() - 8);
}
