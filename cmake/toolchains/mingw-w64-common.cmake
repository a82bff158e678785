# What both mingw-w64 toolchain files share; they set KEYDESK_MINGW_TRIPLET
# and KEYDESK_WINE_PROGRAM first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${KEYDESK_MINGW_TRIPLET})

# The posix thread model, named outright (Debian ships it beside the win32
# one, which is the default): GCC 12's win32 model has no std::mutex, which
# GoogleTest needs. Everything is linked statically - libgcc, libstdc++ and
# winpthreads - so a program or DLL needs nothing beside it but the system's
# DLLs (scripts/check-exports.sh checks).
set(CMAKE_C_COMPILER ${KEYDESK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEYDESK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KEYDESK_MINGW_TRIPLET}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Headers and libraries from the mingw-w64 sysroot only; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KEYDESK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the console tests under Wine when it is installed (package
# wine64; the 32-bit half is wine32 from the i386 architecture). Wine's own
# prefix, display and messages are the caller's: scripts/windows-test.sh
# gives it a throwaway WINEPREFIX and no display.
if(EXISTS ${KEYDESK_WINE_PROGRAM})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KEYDESK_WINE_PROGRAM})
endif()
