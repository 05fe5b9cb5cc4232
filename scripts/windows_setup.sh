#!/usr/bin/env bash
# Prepares the Windows build: installs mingw-w64 (x86-64, POSIX threads) and Wine from Debian, fetches
# the Debian source packages of the libraries the programs link and cross-builds each as a static
# library for x86_64-w64-mingw32 into a cache outside the build folder. The cache's folder is named
# after the source versions, this script and the toolchain, so a change rebuilds and an unchanged
# cache is taken at once. Prints that folder (the prefix for cmake/mingw-w64-x86_64.cmake) last.
# Each library's build holds the shared build lock on its own; do not run this under that lock.
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root_dir/cmake/mingw-w64-x86_64.cmake
cache_dir=${XDG_CACHE_HOME:-$HOME/.cache}/velmora/windows-deps
sources_dir=$cache_dir/sources
work_dir=$cache_dir/work
log_dir=$cache_dir/logs
build_lock=/tmp/velmora-build.lock
jobs=${JOBS:-2}
host=x86_64-w64-mingw32

packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 xvfb osslsigncode
  dpkg-dev cmake make pkg-config perl autoconf automake libtool zip p7zip-full
)
# In build order: each library comes after the ones it links. GoogleTest serves the tests' build only.
libraries=(zlib libdeflate bzip2 xz-utils libzstd libpng1.6 libarchive openssl libsdl2 libsquish googletest)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

say() { echo "windows-deps: $*" >&2; }

# The archive's own entries again with Types: deb-src, in a file of their own; 0 when it was added.
add_source_entries() {
  local list=/etc/apt/sources.list.d/velmora-deb-src.sources machine=/etc/apt/sources.list.d/debian.sources
  [ -f "$list" ] && return 1
  [ -f "$machine" ] || { say "no $machine to take the archive's address from"; exit 1; }
  awk 'BEGIN { RS = ""; FS = "\n" }
       { entry = ""; binary = 0
         for (i = 1; i <= NF; i++) {
           if ($i ~ /^#/) continue
           if ($i ~ /^Types:/) { binary = ($i ~ /[: ]deb( |$)/); entry = entry "Types: deb-src\n" }
           else entry = entry $i "\n"
         }
         if (binary) printf "%s%s", (n++ ? "\n" : ""), entry }' "$machine" | $sudo tee "$list" >/dev/null
}

install_packages() {
  local missing=() p added=0
  add_source_entries && added=1
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "$added" -eq 1 ] || [ ${#missing[@]} -gt 0 ] || ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Version:'; then
    $sudo apt-get update -q >"$log_dir/apt.log" 2>&1 || { tail -n 20 "$log_dir/apt.log" >&2; exit 1; }
  fi
  [ ${#missing[@]} -eq 0 ] && return
  say "installing ${missing[*]}"
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >>"$log_dir/apt.log" 2>&1 ||
    { tail -n 20 "$log_dir/apt.log" >&2; exit 1; }
}

# The versions of a source package the archive lists, newest first.
source_versions() {
  local versions=() v i
  while read -r v; do
    for ((i = ${#versions[@]}; i > 0; i--)); do
      dpkg --compare-versions "$v" le "${versions[i - 1]}" && break
      versions[i]=${versions[i - 1]}
    done
    versions[i]=$v
  done < <(apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u)
  [ ${#versions[@]} -eq 0 ] || printf '%s\n' "${versions[@]}"
}

# The files a .dsc names.
dsc_files() {
  awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $3 }' "$sources_dir/$1"
}

# Whether a .dsc and every file it names are in the sources folder.
source_complete() {
  local f
  [ -f "$sources_dir/$1" ] || return 1
  for f in $(dsc_files "$1"); do
    [ -f "$sources_dir/$f" ] || return 1
  done
}

# The cache is shared by every checkout of the project, and each may build under a key of its own: a
# build is removed only when no run has taken it for a fortnight, and a source file only when no build
# left uses it.
prune_cache() {
  local kept dsc f build
  find "$cache_dir" -mindepth 1 -maxdepth 1 -type d -not -name sources -not -name logs -not -path "$prefix" \
    -not -newermt '14 days ago' -exec rm -rf {} +
  kept=$(for build in "$cache_dir"/*/.complete; do cat "$build"; done | sort -u |
    while read -r dsc; do echo "$dsc"; dsc_files "$dsc"; done)
  for f in "$sources_dir"/*; do
    grep -qxF "${f##*/}" <<<"$kept" || rm -f "$f"
  done
}

# Fetches the newest source of a package that the archive serves; prints its .dsc's name. An older
# version is taken only when the archive lists a newer one it cannot deliver.
fetch_source() {
  local package=$1 version dsc
  for version in $(source_versions "$package"); do
    dsc=${package}_${version#*:}.dsc
    if source_complete "$dsc" ||
       (cd "$sources_dir" && apt-get source --download-only -q "$package=$version" >>"$log_dir/apt-source.log" 2>&1); then
      echo "$dsc"
      return
    fi
    say "the archive lists $package $version but does not serve it; trying the version before"
  done
  say "no source of $package could be fetched (see $log_dir/apt-source.log)"
  exit 1
}

# Fills dscs with the .dsc of each library. The versions chosen last time hold while the archive's
# source lists are the same, so that a cached build is found without asking the archive again.
resolve_sources() {
  local stamp record=$cache_dir/versions library dsc
  stamp=$(stat -c '%n %s %Y' /var/lib/apt/lists/*_Sources* 2>/dev/null | sha256sum | cut -c1-16)
  if [ -f "$record" ] && [ "$(head -n 1 "$record")" = "$stamp" ]; then
    mapfile -t dscs < <(tail -n +2 "$record")
    for dsc in "${dscs[@]}"; do source_complete "$dsc" || dscs=(); done
    [ ${#dscs[@]} -eq ${#libraries[@]} ] && return
  fi
  dscs=()
  for library in "${libraries[@]}"; do
    dsc=$(fetch_source "$library")
    dscs+=("$dsc")
  done
  printf '%s\n' "$stamp" "${dscs[@]}" >"$record"
}

cmake_build() {
  local source=$1
  shift
  cmake -S "$source" -B build-windows -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build build-windows -j "$jobs"
  cmake --install build-windows
}

configure_build() {
  ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static "$@"
  make -j "$jobs"
  make install
}

build_zlib() {
  CHOST=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib ./configure --static --prefix="$prefix"
  make -j "$jobs" install
  cd contrib/minizip
  autoreconf -fi
  configure_build
}

# libdeflate's makefile names its static library for mingw libdeflatestatic.lib; it is installed under
# the name the linker looks for.
build_libdeflate() {
  make -j "$jobs" libdeflatestatic.lib CC=$host-gcc-posix AR=$host-ar CFLAGS="$CFLAGS"
  install -m 644 libdeflate.h "$prefix/include/"
  install -m 644 libdeflatestatic.lib "$prefix/lib/libdeflate.a"
}

# bzip2's makefile installs its programs with the library; the library, its header and a pkg-config
# file (with the version of the source package being built) are put in place here instead.
build_bzip2() {
  make -j "$jobs" libbz2.a CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib CFLAGS="$CFLAGS -D_FILE_OFFSET_BITS=64"
  install -m 644 bzlib.h "$prefix/include/"
  install -m 644 libbz2.a "$prefix/lib/"
  printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
    'Name: bzip2' 'Description: block-sorting compression library' "Version: ${version%%-*}" \
    'Libs: -L${libdir} -lbz2' 'Cflags: -I${includedir}' >"$prefix/lib/pkgconfig/bzip2.pc"
}

# The static liblzma's header declares its functions as imported from a DLL unless LZMA_API_STATIC is
# defined: its users get the define from pkg-config, as later releases of xz give it.
build_xz-utils() {
  ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static --disable-nls --disable-doc \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts
  make -C src/liblzma -j "$jobs"
  make -C src/liblzma install
  echo 'Cflags.private: -DLZMA_API_STATIC' >>"$prefix/lib/pkgconfig/liblzma.pc"
}

build_libzstd() {
  cmake_build build/cmake -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF
}

build_libpng1.6() {
  cmake_build . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

# Reading zip and 7z needs zlib, bzip2, xz and zstd; none of the encryption, XML, ACL or charset
# libraries. Debian's patches change configure.ac and Makefile.am, so the scripts are made again.
build_libarchive() {
  autoreconf -fi
  CPPFLAGS="$CPPFLAGS -DLZMA_API_STATIC" configure_build --disable-bsdtar --disable-bsdcpio --disable-bsdcat \
    --disable-acl --disable-xattr --without-iconv --without-libiconv-prefix --without-xml2 --without-expat \
    --without-openssl --without-nettle --without-mbedtls --without-cng --without-lz4 --without-lzo2 \
    --without-libb2 --with-zlib --with-bz2lib --with-lzma --with-zstd
}

# OpenSSL takes its own optimisation flags when CFLAGS is not set. The folders of its configuration,
# engines and modules are compiled in: they are given the ones Windows builds of OpenSSL use, writable
# by administrators only, in place of folders of this machine. Without loadable modules the programs
# load no code from any of them.
build_openssl() {
  env -u CFLAGS -u CPPFLAGS -u LDFLAGS ./Configure mingw64 no-shared no-module no-tests \
    --cross-compile-prefix=$host- CC=gcc-posix --prefix="$prefix" --libdir=lib
  make -j "$jobs" build_libs OPENSSLDIR="C:/Program Files/Common Files/SSL" \
    ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3" MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules"
  make install_dev
}

# The window, OpenGL and events: no sound, game controllers, sensors or 2D renderer.
build_libsdl2() {
  cmake_build . -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF \
    -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_RENDER=OFF -DSDL_DIRECTX=OFF \
    -DSDL_XINPUT=OFF -DSDL_WASAPI=OFF -DSDL_RENDER_D3D=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF \
    -DSDL_SYSTEM_ICONV=OFF -DSDL_CCACHE=OFF
}

build_libsquish() {
  cmake_build . -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SQUISH_EXTRA=OFF
}

# The tests' framework, with gtest_main; GoogleMock is not used.
build_googletest() {
  cmake_build . -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

# Unpacks a source package with Debian's patches and builds it under the build lock; on a failure the
# end of its log is shown.
build_library() {
  local library=$1 dsc=$2 version log=$log_dir/$1.log start=$SECONDS status
  version=${dsc#*_}
  version=${version%.dsc}
  dpkg-source -x "$sources_dir/$dsc" "$work_dir/$library" >"$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
  set +e
  (
    set -e
    cd "$work_dir/$library"
    flock 9
    echo "$((SECONDS - start))" >"$work_dir/$library.wait"
    "build_$library"
  ) 9>"$build_lock" >>"$log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    say "$library $version failed; the end of $log:"
    tail -n 40 "$log" >&2
    exit 1
  fi
  say "$library $version built in $((SECONDS - start)) s ($(cat "$work_dir/$library.wait") s waiting for the build lock)"
}

mkdir -p "$sources_dir" "$log_dir"
# A second run at the same time waits for the first and then takes what it built.
exec 8>"$cache_dir/lock"
flock 8
install_packages
resolve_sources
key=$({
  cat "$0" "$toolchain"
  printf '%s\n' "${dscs[@]}"
  dpkg-query -W -f='${Version}\n' gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
} | sha256sum | cut -c1-16)
prefix=$cache_dir/$key
if [ -f "$prefix/.complete" ]; then
  touch "$prefix" # taken now: kept from the pruning of builds no run takes
  echo "$prefix"
  exit 0
fi

say "building the libraries into $prefix (logs in $log_dir)"
started=$SECONDS
rm -rf "$prefix" "$work_dir"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$work_dir"
export CFLAGS=-O2 CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=""
for i in "${!libraries[@]}"; do
  build_library "${libraries[i]}" "${dscs[i]}"
done
printf '%s\n' "${dscs[@]}" >"$prefix/.complete"
rm -rf "$work_dir"
prune_cache
say "done in $((SECONDS - started)) s; $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
