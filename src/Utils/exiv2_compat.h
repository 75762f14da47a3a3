#pragma once

// The two exiv2 forms the program builds on. 0.28 (vcpkg's) replaced AutoPtr with UniquePtr, toLong
// with toInt64, and sizes and indexes in long with size_t. 0.27 hands images out in std::auto_ptr,
// which C++17 deprecates: include this where that warning is already off for the whole file.

#include <QtGlobal>
#include <exiv2/exiv2.hpp>

namespace exiv2_compat {

#if EXIV2_TEST_VERSION(0, 28, 0)
using ImagePtr = Exiv2::Image::UniquePtr;
using ValueIndex = size_t;
inline qint64 integerAt(const Exiv2::Value& value, ValueIndex i) {
    return value.toInt64(i);
}
#else
using ImagePtr = Exiv2::Image::AutoPtr;
using ValueIndex = long;
inline qint64 integerAt(const Exiv2::Value& value, ValueIndex i) {
    return static_cast<qint64>(value.toLong(i));
}
#endif

} // namespace exiv2_compat
