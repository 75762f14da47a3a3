/*
 * Lays out a scan as an A4 PDF. The constructor sorts the rows once and builds the map from the
 * sorted list, so the table and the map share one order. Thumbnails and map tiles have to be set
 * before write(), which is const and reads them as they stand. write() moves a y coordinate in
 * points down the page and hands strings to PagePainter, which places them in device dots, while
 * shapes and pictures go straight to the same scaled painter.
 */
#include "Utils/export/ScanReport.h"

#include "Themes/dark.h"
#include "Utils/export/decimal_text.h"
#include "Utils/export/map_pin.h"
#include "Utils/history_card_text.h"
#include "Utils/map_position.h"

#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <algorithm>

namespace {

// One point is 300 / 72, about 4.17 dots, on the page.
constexpr int kResolution = 300;
constexpr double kPageWidth = 595.0; // A4 in points
constexpr double kPageHeight = 842.0;
constexpr double kMargin = 40.0;
// 595 - 2 * 40 = 515 points, the width shared by the map, the table and the row of totals.
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kMapHeight = 280.0;
// Two map pixels to a point: a 256-pixel tile prints at about 140 dots per inch.
constexpr double kMapPixelsPerPoint = 2.0;
// The row counts per page depend on this height. On the first page the rows start at 482, so five
// end at 762 and a sixth would end at 818, inside the footer that starts at 810. On later pages
// they start at 86: twelve end at 758, a thirteenth at 814.
constexpr double kRowHeight = 56.0;
constexpr double kTableHeaderHeight = 20.0;

const QColor kInk{0x21, 0x21, 0x21};
const QColor kMuted{0x61, 0x61, 0x61};
const QColor kRule{0xBD, 0xBD, 0xBD};
const QColor kBand{0xF5, 0xF5, 0xF5};

// Seven decimals (about a centimetre), without trailing zeros.
QString coordinateText(double value) {
    return plainDecimalText(round7(value));
}

// Takes its list by value, so the caller's order stays as it was. The sort has to be stable for
// images with equal counts to keep the store's order: counts 2, 5, 2 become 5, then the first 2,
// then the second.
QList<ScanExportRow> tableOrder(QList<ScanExportRow> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ScanExportRow& a, const ScanExportRow& b) {
        return a.conditionsCount > b.conditionsCount;
    });
    return rows;
}

// Position i belongs to row i. Keep it so, with no row skipped, because the map knows the images
// by this order alone.
QList<GeoPosition> positionsOf(const QList<ScanExportRow>& rows) {
    QList<GeoPosition> positions;
    positions.reserve(rows.size());
    for (const ScanExportRow& row : rows) {
        positions.append(GeoPosition{row.latitude, row.longitude});
    }
    return positions;
}

// Whether the text holds a character that the first family of the font has no glyph for (an emoji).
bool needsColourGlyphs(const QString& text, const QFont& font) {
    // The font passed in lists the emoji font as well. The question here is about the text font
    // alone, so the other families are dropped first.
    QFont primary = font;
    primary.setFamilies({font.families().value(0)});
    const QRawFont raw = QRawFont::fromFont(primary);
    // UCS-4 gives an emoji as one code point; in UTF-16 it would be tested as two surrogate
    // halves. ASCII is taken as present without asking the font.
    for (const char32_t character : text.toUcs4()) {
        if (character > 0x7f && !raw.supportsCharacter(character)) {
            return true;
        }
    }
    return false;
}

// Draws in points on a device of kResolution dots per inch.
class PagePainter {
public:
    // The painter must already be active, since begin() resets its transform. The scale is set on
    // the painter itself, so shapes that write() draws directly are in points too.
    explicit PagePainter(QPainter& painter) : m_painter(painter) {
        m_painter.scale(kResolution / 72.0, kResolution / 72.0);
    }

    QPainter& painter() { return m_painter; }

    // Text is laid out on the device itself, at its full resolution, so that glyph positions are not
    // rounded at a small pixel size and then enlarged.
    void text(const QRectF& box, const QString& text, double points, const QColor& colour, bool bold = false,
              int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        QFont font;
        // Emoji in a scan name come from the colour emoji font, which the text font has none of. The
        // family found for the default font goes first: the emoji font has digits of its own.
        font.setFamilies({QFontInfo(font).family(), QStringLiteral("Noto Color Emoji")});
        // With the transform reset below, the device's resolution alone turns points into dots: 9
        // points at 300 dots per inch are 37.5 dots. Under the page scale the text would be
        // enlarged a second time.
        font.setPointSizeF(points);
        font.setBold(bold);
        // Font, pen and transform all change below. The matching restore() gives callers back
        // their pen and the scale in points.
        m_painter.save();
        // The box has to be mapped before the transform is reset: a left edge at 40 points becomes
        // about 166.7 dots.
        const QRectF deviceBox = m_painter.transform().mapRect(box);
        m_painter.resetTransform();
        m_painter.setFont(font);
        m_painter.setPen(colour);
        // Measured with the device's own metrics, as the width is in its dots. The glyph test
        // below looks at the shortened text, so an emoji that was cut off costs no picture.
        const QString shown =
            QFontMetricsF(font, m_painter.device()).elidedText(text, Qt::ElideRight, deviceBox.width());
        m_painter.drawText(deviceBox, flags | Qt::TextSingleLine, shown);
        if (needsColourGlyphs(shown, font)) {
            // The PDF writer leaves colour glyphs out. They go over the text as a picture laid out the
            // same way at the page's resolution; the text itself, drawn clear there, stays searchable.
            const QSize size = deviceBox.size().toSize().expandedTo(QSize(1, 1));
            QImage picture(size, QImage::Format_ARGB32_Premultiplied);
            // 300 / 0.0254 rounds to 11811 dots per metre. The picture then has the page's
            // resolution, and the same point size gives glyphs of the same size in both.
            const int dotsPerMeter = qRound(m_painter.device()->logicalDpiX() / 0.0254);
            picture.setDotsPerMeterX(dotsPerMeter);
            picture.setDotsPerMeterY(dotsPerMeter);
            picture.fill(Qt::transparent);
            QPainter raster(&picture);
            raster.setFont(font);
            raster.setPen(Qt::transparent);
            raster.drawText(QRectF(QPointF(0, 0), deviceBox.size()), flags | Qt::TextSingleLine, shown);
            // The raster painter must let go of the picture before the page painter draws it.
            raster.end();
            m_painter.drawImage(deviceBox.topLeft(), picture);
        }
        m_painter.restore();
    }

private:
    // Not owned: the painter has to outlive this object.
    QPainter& m_painter;
};

// The map's top-left and bottom-right corners by their coordinates, and a scale bar in its lower
// left, each on a pale ground that keeps it readable over the tiles.
void paintMapFrame(QPainter& painter, PagePainter& page, const ReportMap& map, const QRectF& box) {
    // The map works in its own pixels, 1030 by 560, while the box is in points. Questions to the
    // map use the view's size, and drawing uses the box.
    const QSizeF view = map.viewSize();
    const auto positionText = [](const GeoPosition& position) -> QString {
        return coordinateText(position.latitude) + QStringLiteral(", ") + coordinateText(position.longitude);
    };
    const QColor ground(255, 255, 255, 215);
    const double labelWidth = 112, labelHeight = 11;
    const QRectF topLeft(box.left() + 2, box.top() + 2, labelWidth, labelHeight);
    const QRectF bottomRight(box.right() - 2 - labelWidth, box.bottom() - 2 - labelHeight, labelWidth,
                             labelHeight);
    painter.fillRect(topLeft, ground);
    painter.fillRect(bottomRight, ground);
    page.text(topLeft.adjusted(3, 0, -3, 0), positionText(map.positionAt(QPointF(0, 0))), 6.5, kInk);
    page.text(bottomRight.adjusted(3, 0, -3, 0),
              positionText(map.positionAt(QPointF(view.width(), view.height()))), 6.5, kInk, false,
              Qt::AlignRight | Qt::AlignVCenter);

    // 515 / 1030 gives half a point per map pixel.
    const double pointsPerPixel = box.width() / view.width();
    // Asks for a bar with a fifth of the view's width, 206 pixels, which is 103 points on paper.
    const ReportMap::ScaleBar bar = map.scaleBar(view.width() / 5);
    // With no usable length the bar is left out; the corner labels are already drawn by then.
    if (bar.pixels <= 0) {
        return;
    }
    const double length = bar.pixels * pointsPerPixel;
    // The ground is 16 points longer than the bar, which leaves 8 points free at either end.
    const QRectF scaleBox(box.left() + 2, box.bottom() - 2 - 20, length + 16, 20);
    painter.fillRect(scaleBox, ground);
    const double left = scaleBox.left() + 8, right = left + length, base = scaleBox.bottom() - 5;
    painter.save();
    painter.setPen(QPen(kInk, 1.2));
    painter.drawLine(QPointF(left, base), QPointF(right, base));
    painter.drawLine(QPointF(left, base - 4), QPointF(left, base + 1));
    painter.drawLine(QPointF(right, base - 4), QPointF(right, base + 1));
    painter.restore();
    page.text(QRectF(left, scaleBox.top() + 1, length, 9), bar.text, 6.5, kInk, false, Qt::AlignCenter);
}

} // namespace

// Members are initialised in the order the class declares them: m_rows reads m_scan, and m_map
// reads m_rows, so that order must stay. m_scan.rows keeps the store's order next to the sorted
// copy. The map's view is 515 by 280 points at two pixels a point, 1030 by 560.
ScanReport::ScanReport(ScanExportData scan)
    : m_scan(std::move(scan)), m_rows(tableOrder(m_scan.rows)),
      m_map(positionsOf(m_rows), QSizeF(kContentWidth, kMapHeight) * kMapPixelsPerPoint) {}

// The first page exists even without images, and the rest is rounded up to whole pages: 5 images
// need 1 page, 6 to 17 need 2, and 18 need 3. The footers print this number before the later pages
// are drawn, so it has to agree with the loops in write().
int ScanReport::pageCount() const {
    const qsizetype rest = std::max<qsizetype>(0, m_rows.size() - kRowsOnFirstPage);
    return 1 + static_cast<int>((rest + kRowsPerPage - 1) / kRowsPerPage);
}

int ScanReport::loadMapTiles(const ReportMap::TileSource& source) {
    return m_map.loadTiles(source);
}

// Replaces the whole set; thumbnails from an earlier call are dropped.
void ScanReport::setThumbnails(QHash<qint64, QImage> thumbnails) {
    m_thumbnails = std::move(thumbnails);
}

QImage ScanReport::thumbnailFrom(const QByteArray& encoded) {
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Turns the picture as its orientation tag says. The turn comes after decoding, so size() and
    // setScaledSize() below deal with the stored, unturned picture.
    reader.setAutoTransform(true);
    // Below 50 the JPEG decoder takes its fast integer transform: no difference at this size.
    reader.setQuality(49);
    // Not valid when the format cannot tell its size in advance. The picture is then decoded whole
    // and shrunk after reading. A picture that already fits is not enlarged.
    const QSize full = reader.size();
    if (full.isValid() &&
        (full.width() > kThumbnailPixels.width() || full.height() > kThumbnailPixels.height())) {
        // JPEG decodes at a fraction of its size when asked for a smaller one.
        reader.setScaledSize(full.scaled(kThumbnailPixels, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    // Data that cannot be decoded gives a null image, for which the table draws its "No picture"
    // box.
    if (image.isNull()) {
        return {};
    }
    // Still needed after a scaled decode: a 4000 x 3000 picture is read as 180 x 135, and a
    // quarter turn makes it 135 x 180, too high for the limit. This step brings it to 101 x 135.
    if (image.width() > kThumbnailPixels.width() || image.height() > kThumbnailPixels.height()) {
        image = image.scaled(kThumbnailPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Three bytes a pixel: hundreds of them stay in memory until the pages are written.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
}

// Draws strictly from top to bottom and page by page, since a finished page cannot be reopened.
// The lambdas hold the parts that repeat and share the painter by reference.
bool ScanReport::write(QIODevice* device, const Progress& progress) const {
    QPdfWriter writer(device);
    writer.setResolution(kResolution);
    // Zero margins put the painter's origin at the corner of the sheet, so kMargin is the one
    // margin in force.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(m_scan.scanName);
    writer.setCreator(QStringLiteral("Verdalis Kernvista"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    PagePainter page(painter);
    const int pages = pageCount();

    // Both texts share one box, one set to the left and one to the right. The box starts at 842 -
    // 40 + 8 = 810 points, within the bottom margin.
    const auto footer = [&](int number) {
        const QRectF box(kMargin, kPageHeight - kMargin + 8, kContentWidth, 14);
        page.text(box, QStringLiteral("Verdalis Kernvista · %1").arg(m_scan.scanName), 8, kMuted);
        page.text(box, QStringLiteral("Page %1 of %2").arg(number).arg(pages), 8, kMuted, false,
                  Qt::AlignRight | Qt::AlignVCenter);
    };

    const double columnNumber = 28, columnPicture = kThumbnailWidth + 12, columnPosition = 110,
                 columnDate = 150;
    // Takes what the others leave: 515 - 28 - 76 - 110 - 150 = 151 points. Widening another column
    // narrows this one.
    const double columnConditions =
        kContentWidth - columnNumber - columnPicture - columnPosition - columnDate;
    // Returns the y just below the header, where the first row goes. Titles and rows both start at
    // kMargin + 4 and advance by the same widths, which keeps them aligned.
    const auto tableHeader = [&](double top) {
        painter.fillRect(QRectF(kMargin, top, kContentWidth, kTableHeaderHeight), kBand);
        double x = kMargin + 4;
        const auto cell = [&](double width, const QString& title) {
            // The 6 points taken off the width keep a shortened title clear of the next column.
            page.text(QRectF(x, top, width - 6, kTableHeaderHeight), title, 8.5, kInk, true);
            x += width;
        };
        cell(columnNumber, QStringLiteral("#"));
        cell(columnPicture, QStringLiteral("Picture"));
        cell(columnPosition, QStringLiteral("Position"));
        cell(columnDate, QStringLiteral("Captured"));
        cell(columnConditions, QStringLiteral("Conditions"));
        return top + kTableHeaderHeight;
    };

    // The index counts through m_rows and not from the top of the page, so the printed numbers run
    // on from one page to the next.
    const auto tableRow = [&](double top, qsizetype index) {
        const ScanExportRow& row = m_rows.at(index);
        painter.setPen(QPen(kRule, 0.5));
        painter.drawLine(QPointF(kMargin, top + kRowHeight),
                         QPointF(kMargin + kContentWidth, top + kRowHeight));
        double x = kMargin + 4;
        page.text(QRectF(x, top, columnNumber - 6, kRowHeight), QString::number(index + 1), 9, kInk);
        x += columnNumber;
        const QRectF pictureBox(x, top + (kRowHeight - kThumbnailHeight) / 2, kThumbnailWidth,
                                kThumbnailHeight);
        const auto thumbnail = m_thumbnails.constFind(row.imageId);
        // A null image stored under the id is treated like a missing one.
        if (thumbnail != m_thumbnails.constEnd() && !thumbnail->isNull()) {
            // Fits the picture into the box with its proportions kept, enlarging a small one: 32 x
            // 24 fills 64 x 48, while 101 x 135 becomes about 36 x 48 and is centred.
            const QSizeF fitted = QSizeF(thumbnail->size()).scaled(pictureBox.size(), Qt::KeepAspectRatio);
            const QRectF target(pictureBox.center() - QPointF(fitted.width() / 2, fitted.height() / 2),
                                fitted);
            painter.drawImage(target, *thumbnail);
        } else {
            painter.fillRect(pictureBox, kBand);
            page.text(pictureBox, QStringLiteral("No picture"), 7, kMuted, false, Qt::AlignCenter);
        }
        x += columnPicture;
        page.text(QRectF(x, top + 10, columnPosition - 6, 16),
                  QStringLiteral("Lat ") + coordinateText(row.latitude), 9, kInk);
        page.text(QRectF(x, top + 28, columnPosition - 6, 16),
                  QStringLiteral("Long ") + coordinateText(row.longitude), 9, kInk);
        x += columnPosition;
        // The column title already says what the date is, so the 12 characters of the prefix are
        // cut. Text without the prefix is shown whole.
        const QString date = convertStringToDateTime(row.imageDate);
        page.text(QRectF(x, top, columnDate - 6, kRowHeight),
                  date.startsWith(QLatin1String("Image Date: ")) ? date.mid(12) : date, 9, kInk);
        x += columnDate;
        const WorstCondition worst = worstCondition(row);
        const QRectF swatch(x, top + kRowHeight / 2 - 5, 10, 10);
        painter.setPen(QPen(worstConditionColor(worst).darker(140), 0.5));
        painter.setBrush(worstConditionColor(worst));
        painter.drawEllipse(swatch);
        // The kept detections get a line of their own under the conditions and the image's id.
        const QString detections = detectionSummary(row);
        // Two lines start at 10 and 28, level with the latitude and longitude. Three start at 5,
        // 20 and 35, and the last ends at 51, inside the row's 56 points.
        const double lineTop = detections.isEmpty() ? top + 10 : top + 5;
        const double lineStep = detections.isEmpty() ? 18 : 15;
        page.text(QRectF(x + 16, lineTop, columnConditions - 22, 16),
                  QStringLiteral("%1 (%2)").arg(conditionNames(row)).arg(row.conditionsCount), 9, kInk);
        page.text(QRectF(x + 16, lineTop + lineStep, columnConditions - 22, 16),
                  QStringLiteral("Image id %1").arg(row.imageId), 8, kMuted);
        if (!detections.isEmpty()) {
            page.text(QRectF(x + 16, lineTop + 2 * lineStep, columnConditions - 22, 16), detections, 8,
                      kMuted);
        }
    };

    // First page: the scan, its totals and the map.
    double y = kMargin;
    page.text(QRectF(kMargin, y, kContentWidth, 28), m_scan.scanName, 20, kInk, true);
    y += 30;
    page.text(QRectF(kMargin, y, kContentWidth, 16),
              QStringLiteral("Scan %1 · %2 · %3 images")
                  .arg(m_scan.scanId)
                  .arg(historyTimestampText(m_scan.timestamp))
                  .arg(m_rows.size()),
              10, kMuted);
    y += 26;
    struct Total {
        QString label;
        qint64 count;
        bool checked;
    };
    // The sum of all conditions belongs to no single class, so it is passed as checked and keeps
    // its plain label.
    const QList<Total> totals{{QStringLiteral("Conditions"), m_scan.totalConditionsCount, true},
                              {QStringLiteral("Diseased"), m_scan.totalDiseased, m_scan.checked.disease},
                              {QStringLiteral("Abiotic"), m_scan.totalAbiotic, m_scan.checked.abiotic},
                              {QStringLiteral("Pests"), m_scan.totalPest, m_scan.checked.insect}};
    // Four boxes with three gaps of 10 points: (515 - 30) / 4 = 121.25 points each.
    const double boxWidth = (kContentWidth - 3 * 10) / 4;
    for (qsizetype i = 0; i < totals.size(); ++i) {
        const QRectF box(kMargin + i * (boxWidth + 10), y, boxWidth, 46);
        painter.setPen(QPen(kRule, 0.6));
        painter.setBrush(kBand);
        painter.drawRoundedRect(box, 4, 4);
        page.text(box.adjusted(0, 4, 0, -20), QString::number(totals.at(i).count), 16, kInk, true,
                  Qt::AlignCenter);
        // A class the service cannot see: its 0 is no finding.
        page.text(box.adjusted(0, 26, 0, -4),
                  totals.at(i).checked ? totals.at(i).label
                                       : totals.at(i).label + QStringLiteral(" · not checked"),
                  8.5, kMuted, false, Qt::AlignCenter);
    }
    y += 58;
    const QRectF mapBox(kMargin, y, kContentWidth, kMapHeight);
    // The order matters: tiles and pins first, then the border, then the labels on top of both.
    m_map.paint(painter, mapBox);
    painter.setPen(QPen(kRule, 0.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(mapBox);
    if (m_map.hasPositions()) {
        paintMapFrame(painter, page, m_map, mapBox);
    }
    y += kMapHeight + 4;
    // The legend: the pins as the screen's map colours them.
    const QPainterPath pin = mapPinShape(10);
    // A 10-point pin moved down by 2 sits in the middle of the 14-point text line. It reads y by
    // reference, so it has to be called before y moves on.
    const auto legendPin = [&](double x, const QColor& colour) {
        painter.save();
        painter.translate(x, y + 2);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour.darker(150), 0.5));
        painter.setBrush(colour);
        painter.drawPath(pin);
        painter.restore();
    };
    legendPin(kMargin, Dark::selectedPin);
    // Numbered as the table's "#" column.
    page.text(QRectF(kMargin + 13, y, 150, 14), QStringLiteral("#1 (most conditions)"), 8, kMuted);
    legendPin(kMargin + 160, Dark::pin);
    page.text(QRectF(kMargin + 173, y, 120, 14), QStringLiteral("Other images"), 8, kMuted);
    page.text(QRectF(kMargin + 280, y, kContentWidth - 280, 14),
              m_map.tilesShown() > 0 ? QStringLiteral("Map tiles from the local cache")
                                     : QStringLiteral("No map tiles kept: positions on a plain grid"),
              8, kMuted, false, Qt::AlignRight | Qt::AlignVCenter);
    y += 24;

    // Shared by both loops, so each page goes on at the row where the last one stopped.
    qsizetype index = 0;
    int number = 1;
    y = tableHeader(y);
    for (int i = 0; i < kRowsOnFirstPage && index < m_rows.size(); ++i, ++index) {
        tableRow(y, index);
        y += kRowHeight;
    }
    // Has to be drawn before newPage(), after which this page is out of reach.
    footer(number);
    if (progress) {
        progress(number, pages);
    }
    while (index < m_rows.size()) {
        // The painter stays active across pages, so the scale set by PagePainter still holds and
        // is not applied again.
        if (!writer.newPage()) {
            return false;
        }
        ++number;
        y = kMargin;
        page.text(QRectF(kMargin, y, kContentWidth, 18), QStringLiteral("%1 · images").arg(m_scan.scanName),
                  11, kInk, true);
        y += 26;
        y = tableHeader(y);
        for (int i = 0; i < kRowsPerPage && index < m_rows.size(); ++i, ++index) {
            tableRow(y, index);
            y += kRowHeight;
        }
        footer(number);
        if (progress) {
            progress(number, pages);
        }
    }
    // Ending the painter writes the closing part of the PDF, so the file is complete only after
    // this, and a failure here counts as a failed write.
    return painter.end();
}
