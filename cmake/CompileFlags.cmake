# One interface target carries the project's compile flags; every target links it.
add_library(verdalis_flags INTERFACE)
target_compile_options(verdalis_flags INTERFACE -Wall -Wextra -Werror)
target_compile_definitions(verdalis_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_KEYWORDS
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER)
if(VERDALIS_SANITIZE)
  target_compile_options(verdalis_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # clang 14 cannot emit the function check for split coroutine bodies.
    -fno-sanitize=function)
  target_link_options(verdalis_flags INTERFACE -fsanitize=address,undefined)
endif()
