# Cross build for 32-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-i686): the Qt-free parts only (preset windows-x86) - the
# encoder host a 64-bit suite starts for a maker's 32-bit DLL.
set(KEYDESK_MINGW_TRIPLET i686-w64-mingw32)
set(KEYDESK_WINE_PROGRAM /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
