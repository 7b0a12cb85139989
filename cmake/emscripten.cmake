# Building for the web with Debian's Emscripten (emcc, wasm32):
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
#         -DDRIFTELLE_WEB_PREFIX="$(scripts/web-deps --print-prefix)" ...
#
# Emscripten's own toolchain file, with our settings on top of it.
# DRIFTELLE_WEB_PREFIX (a cache variable, or the environment variable of the
# same name) is the folder scripts/web-deps installs SDL2, FreeType,
# libjpeg-turbo, libpng and zlib into, built from Debian's sources as static
# wasm libraries: they are looked up there and in Emscripten's sysroot only,
# never among the host's. Emscripten's ports (-sUSE_SDL, -sUSE_FREETYPE, ...)
# download their sources and are never used.

# Node 20 has a fetch() of its own, which Emscripten 3.1.6's loader then
# takes for a browser's and fails to read the .wasm file with: every run
# under node goes without it (try_run's too).
find_program(DRIFTELLE_NODE NAMES node nodejs REQUIRED)
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${DRIFTELLE_NODE};--no-experimental-fetch" CACHE STRING
      "How the build runs what it made: node without its own fetch()")
endif()

execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE DRIFTELLE_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _em_config)
if(NOT _em_config EQUAL 0 OR NOT EXISTS "${DRIFTELLE_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "Emscripten's em-config was not found or gave no root (apt-get install emscripten)")
endif()
include("${DRIFTELLE_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")

# Debian's emcc runs its JavaScript optimiser at every link on node, with
# Debian's acorn, which node finds only through NODE_PATH.
set(DRIFTELLE_NODE_PATH /usr/share/nodejs)
set(ENV{NODE_PATH} "${DRIFTELLE_NODE_PATH}")
foreach(_lang C CXX)
  set(CMAKE_${_lang}_LINKER_LAUNCHER env NODE_PATH=${DRIFTELLE_NODE_PATH})
endforeach()

# The prefix: from the cache, else from the environment, which carries it
# into every try_compile (it reads this file again, without our cache).
if(NOT DRIFTELLE_WEB_PREFIX AND DEFINED ENV{DRIFTELLE_WEB_PREFIX})
  set(DRIFTELLE_WEB_PREFIX "$ENV{DRIFTELLE_WEB_PREFIX}")
endif()
if(DRIFTELLE_WEB_PREFIX)
  set(DRIFTELLE_WEB_PREFIX "${DRIFTELLE_WEB_PREFIX}" CACHE PATH
      "Web libraries built by scripts/web-deps")
  set(ENV{DRIFTELLE_WEB_PREFIX} "${DRIFTELLE_WEB_PREFIX}")
  list(PREPEND CMAKE_FIND_ROOT_PATH "${DRIFTELLE_WEB_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRIFTELLE_WEB_PREFIX)

# pkg-config reads the prefix's .pc files alone, never the host's.
if(DRIFTELLE_WEB_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${DRIFTELLE_WEB_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "${EMSCRIPTEN_SYSROOT}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
