#!/bin/sh
# Installs the build into a temporary prefix and builds a C caller against
# it with pkg-config alone, then with the static library and cc alone.
set -eu
build=$1; src=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig:$tmp/prefix/lib64/pkgconfig:$tmp/prefix/lib/x86_64-linux-gnu/pkgconfig"
libdir=$(pkg-config --variable=libdir OmCgi)
cc -std=c99 -Wall -Wextra -pedantic -D_POSIX_C_SOURCE=200809L "$src" -o "$tmp/consumer" $(pkg-config --cflags --libs OmCgi)
mkdir -p "$tmp/root"
LD_LIBRARY_PATH="$libdir" "$tmp/consumer" "$tmp/root"
cc -std=c99 -D_POSIX_C_SOURCE=200809L "$src" -o "$tmp/consumer-static" $(pkg-config --cflags OmCgi) "$libdir/libOmCgi.a"
rm -rf "$tmp/root"; mkdir -p "$tmp/root"
"$tmp/consumer-static" "$tmp/root"
