#pragma once

// A position in decimal degrees, north and east positive.
struct GeoPosition {
    double latitude = 0.0;
    double longitude = 0.0;

    bool operator==(const GeoPosition&) const = default;
};
