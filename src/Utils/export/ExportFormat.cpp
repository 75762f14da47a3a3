/*
 * Maps each export format to its name, suffix and dialog filter, and a name back to its format.
 * The reverse lookup walks allExportFormats(), so a new format must be added there as well as to
 * both switches.
 */
#include "Utils/export/ExportFormat.h"

QString exportFormatName(ExportFormat format) {
    switch (format) {
    case ExportFormat::GeoJson:
        return QStringLiteral("geojson");
    case ExportFormat::Csv:
        return QStringLiteral("csv");
    case ExportFormat::Kml:
        return QStringLiteral("kml");
    case ExportFormat::Pdf:
        return QStringLiteral("pdf");
    }
    // Reached only by a value outside the enum.
    return {};
}

// Case is ignored, so "GeoJSON" finds GeoJson; an unknown or empty name gives nullopt.
std::optional<ExportFormat> exportFormatFromName(const QString& name) {
    for (ExportFormat format : allExportFormats()) {
        if (name.compare(exportFormatName(format), Qt::CaseInsensitive) == 0) {
            return format;
        }
    }
    return std::nullopt;
}

QString exportFormatSuffix(ExportFormat format) {
    // Name and suffix are one text, so renaming a format also changes its file suffix.
    return exportFormatName(format);
}

QString exportFormatFilter(ExportFormat format) {
    switch (format) {
    case ExportFormat::GeoJson:
        return QStringLiteral("GeoJSON (*.geojson)");
    case ExportFormat::Csv:
        return QStringLiteral("CSV (*.csv)");
    case ExportFormat::Kml:
        return QStringLiteral("KML (*.kml)");
    case ExportFormat::Pdf:
        return QStringLiteral("PDF report (*.pdf)");
    }
    return {};
}

QList<ExportFormat> allExportFormats() {
    return {ExportFormat::GeoJson, ExportFormat::Csv, ExportFormat::Kml, ExportFormat::Pdf};
}
