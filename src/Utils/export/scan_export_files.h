#pragma once

#include "Utils/export/ScanExportData.h"

#include <QByteArray>

// The text formats of an exported scan, each the whole file's bytes (UTF-8). Numbers are written in
// plain decimal (plainDecimalText), which every reader takes.

// RFC 7946: a FeatureCollection named after the scan with one Point feature per image, its
// coordinates in longitude, latitude order; an image without a usable position has a null geometry.
QByteArray scanGeoJson(const ScanExportData& scan);

// RFC 4180: a header row, then one row per image; CRLF line ends, and a field holding a comma, a
// double quote or a line break is quoted with its quotes doubled. With byteOrderMark the UTF-8 byte
// order mark comes first, for spreadsheet programs that otherwise read the system's code page.
QByteArray scanCsv(const ScanExportData& scan, bool byteOrderMark = false);

// KML 2.2: the scan's name as the document's name, a style per worst condition, and one placemark
// per image styled by its worst condition, with the properties as extended data.
QByteArray scanKml(const ScanExportData& scan);

// The CSV field for a value (quoted when RFC 4180 asks for it).
QString csvField(const QString& text);
