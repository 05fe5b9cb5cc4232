# Cross-builds for 64-bit Windows with mingw-w64 (POSIX threads) against the static libraries that
# scripts/windows_setup.sh prepares, and runs what it builds (ctest's tests among them) under Wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVELMORA_WINDOWS_DEPS="$(scripts/windows_setup.sh)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# The libraries' prefix comes from the cache or the environment; the environment carries it into
# try_compile, which reads this file again without the cache.
if(NOT VELMORA_WINDOWS_DEPS)
  set(VELMORA_WINDOWS_DEPS "$ENV{VELMORA_WINDOWS_DEPS}")
endif()
if(NOT IS_DIRECTORY "${VELMORA_WINDOWS_DEPS}/lib/pkgconfig")
  message(FATAL_ERROR "VELMORA_WINDOWS_DEPS='${VELMORA_WINDOWS_DEPS}' holds no Windows libraries: "
                      "run make windows-deps and pass the folder it prints")
endif()
set(VELMORA_WINDOWS_DEPS "${VELMORA_WINDOWS_DEPS}" CACHE PATH "Prefix of the static Windows libraries")
set(ENV{VELMORA_WINDOWS_DEPS} "${VELMORA_WINDOWS_DEPS}")

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} "${VELMORA_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every library there is static: pkg-config answers with what a static link needs (the private
# libraries and defines such as LIBARCHIVE_STATIC), and the find modules ask for static libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${VELMORA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS ON)

# A player copies one file: the compiler's own run-time libraries and winpthreads go inside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_PROGRAM}")
endif()
