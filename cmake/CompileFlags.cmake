# One interface target carries the project's compile flags; every target links it.
add_library(verdalis_flags INTERFACE)
if(MSVC)
  # cl and clang-cl: the same warnings as errors; sources are UTF-8.
  target_compile_options(verdalis_flags INTERFACE /W4 /WX /utf-8 /permissive- /Zc:__cplusplus)
else()
  target_compile_options(verdalis_flags INTERFACE -Wall -Wextra -Werror)
endif()
if(WIN32)
  # The wide-character Windows functions, and no min/max macros in the way of std::min/std::max.
  target_compile_definitions(verdalis_flags INTERFACE UNICODE _UNICODE NOMINMAX)
endif()
target_compile_definitions(verdalis_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_KEYWORDS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  # Warnings (errors here) for what Qt had deprecated by 6.4, the version the code is written for; a
  # newer Qt's own deprecations do not stop the build. Qt 6.5 renamed the setting.
  QT_DEPRECATED_WARNINGS_SINCE=0x060400
  QT_WARN_DEPRECATED_UP_TO=0x060400)
if(VERDALIS_SANITIZE)
  target_compile_options(verdalis_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # clang 14 cannot emit the function check for split coroutine bodies.
    -fno-sanitize=function)
  target_link_options(verdalis_flags INTERFACE -fsanitize=address,undefined)
endif()
