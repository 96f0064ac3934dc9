#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs each install component of the build in $1 (sources in $2), one
# per Debian package (debian/rules), into a scratch root and checks what a
# user gets: the headless pictova links no desktop library and takes a
# picture, netlume-serve serves its placeholder page and a file, and a small
# program builds against libnetlume-dev by pkg-config and by CMake. The
# packages themselves are made and installed into a clean Debian root by
# scripts/test-install.
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d /tmp/pictova-dist-XXXXXX)
serve_pid=
port_pid=
cleanup() {
  [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  [ -n "$port_pid" ] && kill "$port_pid" 2>/dev/null && wait "$port_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$scratch/root
for component in pictova desktop libnetlume libnetlume-dev netlume-serve; do
  DESTDIR=$root cmake --install "$build" --prefix /usr --component "$component" >/dev/null ||
    fail "install of component $component"
done
# The Debian packages' version is the project's.
project_version=$(sed -n 's/^project(Pictova VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
package_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
[ "$project_version" = "$package_version" ] ||
  fail "debian/changelog is at $package_version, the project at $project_version"

lib=$(dirname "$(find "$root" -name 'libnetlume.so.1' | head -n1)")
bin=$root/usr/bin
export LD_LIBRARY_PATH=$lib
[ -x "$bin/pictova" ] && [ -x "$bin/pictova-desktop" ] && [ -x "$bin/netlume-serve" ] ||
  fail "programs missing from the packages"
if ldd "$bin/pictova" | grep -E 'libQt6(Gui|Widgets)|libGL|libEGL|libOpenGL|libX11|libxcb|libcairo'; then
  fail "the headless pictova links a desktop or X11 library"
fi
for file in usr/share/doc/pictova/examples/Pictova.CFG usr/lib/sysusers.d/pictova.conf \
  usr/share/applications/pictova.desktop usr/share/netlume-serve/html/index.html; do
  [ -f "$root/$file" ] || fail "$file is not in the packages"
done
if [ -f "$source/app/web/index.template" ]; then
  [ -f "$root/usr/share/pictova/index.template" ] || fail "the page template is not installed"
fi
for page in pictova pictova-desktop netlume-serve; do
  find "$root" -path "*/man1/$page.1*" | grep -q . || fail "no man page $page(1)"
done

# The installed pictova takes one picture from the test card.
home=$scratch/home
mkdir -p "$home"
printf '[IMAGE]\nDevice=test\n[Naming]\nFile Name=snap.jpg\n' >"$home/Pictova.CFG"
"$bin/pictova" --snap --home "$home" >"$scratch/snap.log" 2>&1 ||
  { cat "$scratch/snap.log" >&2; fail "pictova --snap"; }
[ -s "$home/Images/snap.jpg" ] || fail "pictova --snap stored no picture"

# The libcamera module, where this build has one: the installed program
# finds it in the install's module directory, relative to itself.
if find "$build" -path '*/pictova/modules/pictova-libcamera.so' | grep -q .; then
  DESTDIR=$root cmake --install "$build" --prefix /usr --component pictova-libcamera >/dev/null ||
    fail "install of component pictova-libcamera"
  env -u PICTOVA_MODULE_DIR "$bin/pictova" --snap --home "$home" --device libcamera: \
    >"$scratch/libcamera.log" 2>&1 || true
  if grep -q 'need the pictova-libcamera module' "$scratch/libcamera.log"; then
    cat "$scratch/libcamera.log" >&2
    fail "the installed pictova does not find its libcamera module"
  fi
fi

# The RTSP module likewise: asked for a camera nobody serves, the installed
# program gets as far as the module's own line.
if find "$build" -path '*/pictova/modules/pictova-ffmpeg.so' | grep -q .; then
  DESTDIR=$root cmake --install "$build" --prefix /usr --component pictova-ffmpeg >/dev/null ||
    fail "install of component pictova-ffmpeg"
  env -u PICTOVA_MODULE_DIR "$bin/pictova" --snap --home "$home" --device rtsp://127.0.0.1:1/cam \
    >"$scratch/ffmpeg.log" 2>&1 || true
  if ! grep -q 'cannot connect to rtsp://127.0.0.1:1/cam' "$scratch/ffmpeg.log"; then
    cat "$scratch/ffmpeg.log" >&2
    fail "the installed pictova does not find its RTSP module"
  fi
fi

# The installed netlume-serve serves a file on a loopback port kept for it
# (tests/support/loopback.py holds it until the end).
mkdir -p "$scratch/www"
echo "hello from netlume" >"$scratch/www/index.html"
python3 "$source/tests/support/loopback.py" >"$scratch/port" &
port_pid=$!
for _ in $(seq 50); do
  [ -s "$scratch/port" ] && break
  sleep 0.1
done
port=$(cat "$scratch/port")
[ -n "$port" ] || fail "no loopback port"
"$bin/netlume-serve" --root "$scratch/www" --port "$port" >"$scratch/serve.log" 2>&1 &
serve_pid=$!
body=
for _ in $(seq 50); do
  body=$(curl -s --max-time 2 "http://127.0.0.1:$port/index.html" || true)
  [ -n "$body" ] && break
  sleep 0.1
done
[ "$body" = "hello from netlume" ] || { cat "$scratch/serve.log" >&2; fail "netlume-serve answered '$body'"; }

# A small program against the installed development files.
cat >"$scratch/hello.cpp" <<'CPP'
#include <netlume/Netlume.h>
#include <cstdio>
int main() {
    CNetlume server;
    std::printf("%s\n", server.VersionString().c_str());
}
CPP
pc_dir=$(dirname "$(find "$root" -name netlume.pc | head -n1)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs netlume)
# shellcheck disable=SC2086
c++ -std=c++20 -o "$scratch/hello" "$scratch/hello.cpp" $flags || fail "build by pkg-config"
"$scratch/hello" | grep -q . || fail "the pkg-config program printed nothing"

mkdir -p "$scratch/cmake-src"
mv "$scratch/hello.cpp" "$scratch/cmake-src/"
cat >"$scratch/cmake-src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(hello CXX)
find_package(Netlume 1 REQUIRED)
add_executable(hello hello.cpp)
target_compile_features(hello PRIVATE cxx_std_20)
target_link_libraries(hello PRIVATE Netlume::netlume)
CMAKE
cmake -S "$scratch/cmake-src" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" \
  >"$scratch/cmake.log" 2>&1 && cmake --build "$scratch/cmake-build" >>"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log" >&2; fail "build by find_package(Netlume)"; }
"$scratch/cmake-build/hello" | grep -q . || fail "the CMake program printed nothing"
echo "packages install and work"
