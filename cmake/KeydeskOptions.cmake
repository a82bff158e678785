# One place for the language level, warnings and Qt strictness every target shares.
add_library(keydesk_options INTERFACE)
target_compile_features(keydesk_options INTERFACE cxx_std_20)
target_compile_options(keydesk_options INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${KEYDESK_WERROR}>:-Werror>)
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
