# Cross build for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64): the Qt-free parts only (preset windows-x64).
set(KEYDESK_MINGW_TRIPLET x86_64-w64-mingw32)
set(KEYDESK_WINE_PROGRAM /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
