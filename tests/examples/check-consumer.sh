#!/bin/sh
# Installs the build into a temporary prefix and builds examples/consumer
# against it the ways a product would: find_package (shared and static)
# and pkg-config; each program must run and print what it stored.
#   check-consumer.sh BUILD SRC                      native build
#   check-consumer.sh BUILD SRC TOOLCHAIN [EMULATOR...]
# A cross build finds the package through OmCgi_DIR (the toolchain's
# find-root confines CMAKE_PREFIX_PATH to the target's root), pkg-config
# through PKG_CONFIG_LIBDIR; without EMULATOR the programs are only built.
set -eu
build=$1
src=$2
toolchain=${3:-}
[ $# -ge 3 ] && shift 3 || shift $#
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(dirname "$(find "$tmp/prefix" -name 'libOmCgi.so*' | head -n 1)")
pkgdir=$(dirname "$(find "$tmp/prefix" -name OmCgi.pc | head -n 1)")
cfgdir=$(dirname "$(find "$tmp/prefix" -name OmCgiConfig.cmake | head -n 1)")
run_programs=yes
[ -n "$toolchain" ] && [ $# -eq 0 ] && run_programs=no

run() {
  name=$1
  shift
  echo "== $name"
  cmake -S "$src" -B "$tmp/$name" -DCMAKE_BUILD_TYPE=Release "$@" >"$tmp/$name.log" 2>&1 ||
    { cat "$tmp/$name.log"; exit 1; }
  cmake --build "$tmp/$name" >>"$tmp/$name.log" 2>&1 || { cat "$tmp/$name.log"; exit 1; }
  [ "$run_programs" = yes ] || { echo "built (not run)"; return 0; }
  rm -rf "$tmp/root"
  mkdir -p "$tmp/root"
  LD_LIBRARY_PATH="$libdir" $emulator "$tmp/$name/consumer" "$tmp/root" >"$tmp/$name.out"
  cat "$tmp/$name.out"
  grep -qx "read back by a second process: consumer" "$tmp/$name.out"
  grep -qx "login page: /cgi-bin/login.cgi" "$tmp/$name.out"
}

emulator="$*"
if [ -n "$toolchain" ]; then
  run find-package-shared -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOmCgi_DIR="$cfgdir"
  run find-package-static -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOmCgi_DIR="$cfgdir" -DCONSUMER_STATIC=ON
  # pkg-config as a cross Makefile uses it: the target's compiler, the
  # flags from the prefix's .pc alone.
  echo "== pkg-config"
  cc=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$tmp"/find-package-shared/CMakeFiles/*/CMakeCCompiler.cmake)
  # shellcheck disable=SC2046
  "$cc" -std=c99 -D_POSIX_C_SOURCE=200809L "$src/main.c" -o "$tmp/consumer-pc" \
    $(PKG_CONFIG_LIBDIR="$pkgdir" pkg-config --cflags --libs OmCgi)
  if [ "$run_programs" = yes ]; then
    rm -rf "$tmp/root"
    mkdir -p "$tmp/root"
    LD_LIBRARY_PATH="$libdir" $emulator "$tmp/consumer-pc" "$tmp/root" | grep -qx "read back by a second process: consumer"
  fi
else
  run find-package-shared -DCMAKE_PREFIX_PATH="$tmp/prefix"
  run find-package-static -DCMAKE_PREFIX_PATH="$tmp/prefix" -DCONSUMER_STATIC=ON
  PKG_CONFIG_PATH="$pkgdir" run pkg-config -DCONSUMER_PKG_CONFIG=ON
fi
if readelf -d "$tmp/find-package-static/consumer" | grep NEEDED | grep -q libOmCgi; then
  echo "the static consumer needs libOmCgi.so" >&2
  exit 1
fi
if ! readelf -d "$tmp/find-package-shared/consumer" | grep NEEDED | grep -q 'libOmCgi\.so\.1'; then
  echo "the shared consumer does not need libOmCgi.so.1" >&2
  exit 1
fi
echo "consumer built${toolchain:+ with $(basename "$toolchain")} through find_package (shared, static) and pkg-config"
