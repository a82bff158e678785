# One place for the language level, warnings and Qt strictness every target
# shares. Core libraries link it PUBLIC, so whatever builds on them gets the
# same rules.
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(keydesk_options INTERFACE)
target_compile_features(keydesk_options INTERFACE cxx_std_20)

if(MSVC)
  target_compile_options(keydesk_options INTERFACE /W4 /permissive- /utf-8
    $<$<BOOL:${KEYDESK_WERROR}>:/WX>)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(keydesk_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>
    $<$<BOOL:${KEYDESK_WERROR}>:-Werror>)
else()
  message(WARNING "No warning set for the ${CMAKE_CXX_COMPILER_ID} compiler")
endif()

# GCC 12 at -O3 (a plain Release build) warns -Wrestrict inside libstdc++'s
# char_traits for std::string's operator+ wherever it is inlined (copies of
# "9223372036854775810 or more bytes"): a false positive of that compiler's
# -Wrestrict, which shows at five places and would come back with the next
# operator+. Kept a warning, not an error, for GCC 12 alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(keydesk_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
endif()

if(WIN32)
  # The wide (...W) system functions are called by name; windows.h without
  # its seldom-used parts and its min/max macros; Windows 7 and later.
  target_compile_definitions(keydesk_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

target_compile_definitions(keydesk_options INTERFACE
  # Every 8-bit <-> QString conversion must be spelled out: our texts are GBK, not UTF-8.
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_STRICT_ITERATORS
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
