# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers, the
# posix thread model (std::thread, std::mutex through winpthreads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DDRIFTELLE_WINDOWS_PREFIX="$(scripts/windows-deps --print-prefix)" ...
#
# DRIFTELLE_WINDOWS_PREFIX (a cache variable, or the environment variable of
# the same name) is the folder scripts/windows-deps installs SDL2, FreeType,
# libjpeg-turbo, libpng and zlib into, built for Windows as static libraries.
# Headers, libraries, CMake packages and pkg-config files are looked up there
# and in mingw-w64's own folder only, never among the host's; programs (the
# generators, pkg-config, nasm) come from the host.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DRIFTELLE_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DRIFTELLE_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRIFTELLE_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${DRIFTELLE_MINGW_TARGET}-windres)
# The binutils of the target, so that CMake never falls back on the host's ar.
set(CMAKE_AR ${DRIFTELLE_MINGW_TARGET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${DRIFTELLE_MINGW_TARGET}-ranlib CACHE FILEPATH "")

# The prefix: from the cache, else from the environment. The toolchain file
# is read again inside every try_compile, which sees neither the cache of the
# outer project nor, unless told, its variables: the environment carries it.
if(NOT DRIFTELLE_WINDOWS_PREFIX AND DEFINED ENV{DRIFTELLE_WINDOWS_PREFIX})
  set(DRIFTELLE_WINDOWS_PREFIX "$ENV{DRIFTELLE_WINDOWS_PREFIX}")
endif()
if(DRIFTELLE_WINDOWS_PREFIX)
  set(DRIFTELLE_WINDOWS_PREFIX "${DRIFTELLE_WINDOWS_PREFIX}" CACHE PATH
      "Windows libraries built by scripts/windows-deps")
  set(ENV{DRIFTELLE_WINDOWS_PREFIX} "${DRIFTELLE_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRIFTELLE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${DRIFTELLE_WINDOWS_PREFIX} /usr/${DRIFTELLE_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files alone (their paths are absolute),
# never the host's.
if(DRIFTELLE_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${DRIFTELLE_WINDOWS_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${DRIFTELLE_MINGW_TARGET}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
