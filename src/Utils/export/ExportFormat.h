#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The file kinds a scan can be exported to.
enum class ExportFormat { GeoJson, Csv, Kml, Pdf };

// "geojson", "csv", "kml" or "pdf", as the command line takes them.
QString exportFormatName(ExportFormat format);
std::optional<ExportFormat> exportFormatFromName(const QString& name);
// The file name suffix without the dot.
QString exportFormatSuffix(ExportFormat format);
// The save dialog's filter for the format ("GeoJSON (*.geojson)").
QString exportFormatFilter(ExportFormat format);
// Every format, in the order the save dialog offers them.
QList<ExportFormat> allExportFormats();
