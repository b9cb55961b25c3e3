#!/bin/sh
# libOmCgi.a in a C++ program that has names of its own in namespace om:
# the program links and runs. Beside the hand-written names, every strong
# C++ name of the library's internals is defined once more by the program,
# so that any such name left global in libOmCgi.a is a link error; and the
# same program linked with the internal objects must fail to link, or this
# check proves nothing.
#   check-static-cxx.sh CXX NM libOmCgi.a libOmCgiInternal.a INCLUDE_DIR SOURCE [CXXFLAGS...] -- [EMULATOR...]
set -eu
cxx=$1; nm=$2; archive=$3; internal=$4; include=$5; src=$6; shift 6
flags=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do flags="$flags $1"; shift; done
[ $# -gt 0 ] && shift
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# shellcheck disable=SC2086
"$cxx" -std=c++17 -Wall -Wextra -I"$include" $flags -c "$src" -o "$tmp/own.o"
own=$("$nm" -g --defined-only "$tmp/own.o" | awk 'NF == 3 {print $3}')
{
  echo "/* every strong C++ name of the library's internals, defined by the program */"
  i=0
  "$nm" -g --defined-only "$internal" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ && $3 ~ /^_Z/ {print $3}' | sort -u |
    while read -r name; do
      echo "$own" | grep -qx "$name" && continue
      i=$((i + 1))
      echo "char own_$i __asm__(\"$name\") = 1;"
    done
} >"$tmp/names.c"
count=$(grep -c '__asm__' "$tmp/names.c" || true)
"$cxx" -x c++ -c "$tmp/names.c" -o "$tmp/names.o"

# shellcheck disable=SC2086
"$cxx" $flags "$tmp/own.o" "$tmp/names.o" "$archive" -o "$tmp/program"
# shellcheck disable=SC2086
if "$cxx" $flags "$tmp/own.o" "$tmp/names.o" "$internal" -o "$tmp/clash" 2>"$tmp/clash.log"; then
  echo "linking against the internal objects did not clash: the check is blind" >&2
  exit 1
fi
grep -q "multiple definition" "$tmp/clash.log" || { cat "$tmp/clash.log" >&2; exit 1; }
mkdir -p "$tmp/root"
"$@" "$tmp/program" "$tmp/root"
echo "libOmCgi.a beside a C++ program with $count names of the internals and its own om:: functions: links, runs"
