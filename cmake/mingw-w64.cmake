# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so that
# std::thread and std::mutex exist). Used by scripts/build-windows for the third-party libraries
# and for Orvanta itself; ORVANTA_WIN_PREFIX names the folder holding those static libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANTA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANTA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANTA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANTA_MINGW_TRIPLET}-windres)

if(NOT ORVANTA_WIN_PREFIX AND DEFINED ENV{ORVANTA_WIN_PREFIX})
    set(ORVANTA_WIN_PREFIX "$ENV{ORVANTA_WIN_PREFIX}")
endif()
set(ORVANTA_WIN_PREFIX "${ORVANTA_WIN_PREFIX}" CACHE PATH "Static third-party libraries for Windows")
# try_compile projects re-read this file without the cache; hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANTA_WIN_PREFIX)

# ORVANTA_WIN_QT names Qt for Windows (shared libraries), when the window is built.
set(ORVANTA_WIN_QT "${ORVANTA_WIN_QT}" CACHE PATH "Qt 6 for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANTA_WIN_QT)

set(ORVANTA_MINGW_SYSROOT /usr/${ORVANTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${ORVANTA_WIN_PREFIX} ${ORVANTA_WIN_QT} ${ORVANTA_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's MinGW zlib ships both libz.dll.a and libz.a; the import library would make the program
# need zlib1.dll, so name the static one.
set(ZLIB_INCLUDE_DIR ${ORVANTA_MINGW_SYSROOT}/include CACHE PATH "")
set(ZLIB_LIBRARY ${ORVANTA_MINGW_SYSROOT}/lib/libz.a CACHE FILEPATH "")

# pkg-config must see the Windows libraries only, never the host's.
if(ORVANTA_WIN_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${ORVANTA_WIN_PREFIX}/lib/pkgconfig:${ORVANTA_WIN_PREFIX}/share/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# Everything from the prefix is a static library.
set(OPENSSL_USE_STATIC_LIBS ON CACHE BOOL "")
