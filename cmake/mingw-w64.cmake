# Cross build of the Windows launcher with Debian's MinGW-w64, POSIX-threads
# variant (the win32 variant has no std::thread). Headers and libraries for
# the target come only from the prefix that scripts/windows_setup.sh fills:
# libsodium and RE2 built for Windows, links to the header-only Boost and
# nlohmann headers, never the host's whole /usr/include.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ziel x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ziel}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ziel}-g++-posix)
set(CMAKE_RC_COMPILER ${ziel}-windres)

if(NOT DEFINED KVL_WINDOWS_PREFIX)
  if(DEFINED ENV{KVL_WINDOWS_CACHE})
    set(KVL_WINDOWS_PREFIX "$ENV{KVL_WINDOWS_CACHE}/prefix")
  else()
    set(KVL_WINDOWS_PREFIX "/var/cache/korvalo-windows/prefix")
  endif()
endif()
set(KVL_WINDOWS_PREFIX "${KVL_WINDOWS_PREFIX}" CACHE PATH "target prefix made by scripts/windows_setup.sh")
set(CMAKE_FIND_ROOT_PATH "${KVL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${KVL_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
