#!/bin/sh
# The shared library needs only libc at run time and exports exactly the
# names that its headers declare.
set -eu
lib=$1; shift
fail=0
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
  case "$n" in
    libc.so.*|ld-linux*) ;;
    *) echo "unexpected run-time dependency: $n"; fail=1 ;;
  esac
done
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
declared=$(cat "$@" | tr -s ' \t' '  ' | grep -E 'OMCGI(_HOST)?_API' | grep -v '#' |
  sed -E 's/\[[^]]*\]//g; s/\(.*//; s/[;=].*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*$/\1/' | sort -u)
for s in $exported; do
  echo "$declared" | grep -qx "$s" || { echo "exported but not declared: $s"; fail=1; }
done
for s in $declared; do
  echo "$exported" | grep -qx "$s" || { echo "declared but not exported: $s"; fail=1; }
done
[ $fail -eq 0 ] && echo "exports: $(echo "$exported" | wc -l) names, all declared; needs: $needed"
exit $fail
