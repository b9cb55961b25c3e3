#!/bin/sh
# The shared library needs only libc at run time and exports exactly the
# names that its headers declare, each in version node OMCGI_1.0 or, for
# the names added since, in the node of the release that added them; the
# static library's globals are the same names and nothing else.
#   check-exports.sh libOmCgi.so libOmCgi.a HEADER...
set -eu
lib=$1; archive=$2; shift 2
node=OMCGI_1.0
# Names added after the first release, with their node.
later="OmSessionSlotsInUse@@OMCGI_1.1 OmLoginThrottleBegin@@OMCGI_1.1 OmLoginThrottleEnd@@OMCGI_1.1"
fail=0
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
  case "$n" in
    libc.so.*|ld-linux*) ;;
    *) echo "unexpected run-time dependency: $n"; fail=1 ;;
  esac
done
# nm prints NAME@@NODE for a versioned name; the node itself is an A symbol.
dynamic=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}')
exported=$(echo "$dynamic" | sed 's/@.*//' | sort -u)
declared=$(cat "$@" | tr -s ' \t' '  ' | grep -E 'OMCGI(_HOST)?_API' | grep -v '#' |
  sed -E 's/\[[^]]*\]//g; s/\(.*//; s/[;=].*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*$/\1/' | sort -u)
for s in $exported; do
  echo "$declared" | grep -qx "$s" || { echo "exported but not declared: $s"; fail=1; }
done
for s in $declared; do
  echo "$exported" | grep -qx "$s" || { echo "declared but not exported: $s"; fail=1; }
done
for s in $dynamic; do
  case " $later " in *" $s "*) continue ;; esac
  case "$s" in
    *@@$node) ;;
    *) echo "not in version node $node: $s"; fail=1 ;;
  esac
done
static=$(nm -g --defined-only "$archive" | awk 'NF == 3 {print $3}' | sort -u)
for s in $static; do
  echo "$exported" | grep -qx "$s" || { echo "global in $(basename "$archive") but not exported: $s"; fail=1; }
done
for s in $exported; do
  echo "$static" | grep -qx "$s" || { echo "exported but not in $(basename "$archive"): $s"; fail=1; }
done
[ $fail -eq 0 ] && echo "exports: $(echo "$exported" | wc -l) names, all declared, all $node or later as listed, the same globals in $(basename "$archive"); needs: $needed"
exit $fail
