#!/bin/sh
# Installs the build into a temporary prefix and builds examples/consumer
# against it the ways a product would: find_package (shared and static)
# and pkg-config; each program must run and print what it stored.
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(dirname "$(find "$tmp/prefix" -name 'libOmCgi.so*' | head -n 1)")

run() {
  name=$1
  shift
  echo "== $name"
  cmake -S "$src" -B "$tmp/$name" -DCMAKE_BUILD_TYPE=Release "$@" >"$tmp/$name.log" 2>&1 ||
    { cat "$tmp/$name.log"; exit 1; }
  cmake --build "$tmp/$name" >>"$tmp/$name.log" 2>&1 || { cat "$tmp/$name.log"; exit 1; }
  rm -rf "$tmp/root"
  mkdir -p "$tmp/root"
  LD_LIBRARY_PATH="$libdir" "$tmp/$name/consumer" "$tmp/root" >"$tmp/$name.out"
  cat "$tmp/$name.out"
  grep -qx "read back by a second process: consumer" "$tmp/$name.out"
  grep -qx "login page: /cgi-bin/login.cgi" "$tmp/$name.out"
}

run find-package-shared -DCMAKE_PREFIX_PATH="$tmp/prefix"
run find-package-static -DCMAKE_PREFIX_PATH="$tmp/prefix" -DCONSUMER_STATIC=ON
PKG_CONFIG_PATH="$libdir/pkgconfig" run pkg-config -DCONSUMER_PKG_CONFIG=ON
if ldd "$tmp/find-package-static/consumer" 2>/dev/null | grep -q libOmCgi; then
  echo "the static consumer needs libOmCgi.so" >&2
  exit 1
fi
echo "consumer built and ran through find_package (shared, static) and pkg-config"
