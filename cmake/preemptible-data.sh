#!/bin/sh
# Writes the linker's dynamic list of libOmCgi.so: the writable data that
# the objects define (the exported buffers and the text references that
# programs may repoint), which stays interposable, since a program may hold
# copy-relocated instances of it. Every other reference inside the library,
# to its functions and to its constants, is bound there at link time.
#   preemptible-data.sh NM OUTPUT OBJECT...
set -eu
nm=$1 out=$2; shift 2
{
  echo "{"
  "$nm" --defined-only --extern-only "$@" | awk 'NF == 3 && $2 ~ /^[DBGSV]$/ && $3 !~ /^_Z/ { print "  " $3 ";" }' | sort -u
  echo "};"
} >"$out.tmp"
mv "$out.tmp" "$out"
