#pragma once

#include <QSize>
#include <optional>

class QIODevice;

// The frame size a JPEG's start-of-frame header names, read from the start of the device through the
// segment headers only: nothing is decoded. Nothing when the device holds no JPEG, or no frame header
// before its image data.
std::optional<QSize> jpegFrameSize(QIODevice& device);
