#!/bin/sh
# The manual: every page lints clean under mandoc; every function that the
# headers export is named in the NAME section of a page; the install puts
# a page or a link page for each of them under share/man, and man -l
# renders every installed page.
#   check-pages.sh BUILD MANDIR HEADER...
set -eu
build=$1; mandir=$2; shift 2
if ! command -v mandoc >/dev/null 2>&1 || ! command -v man >/dev/null 2>&1; then
  echo "SKIPPED: needs mandoc and man (Debian packages mandoc, man-db)"
  exit 77
fi
fail=0
# Down to style notes. Only references to pages that this machine's
# manual database lacks are let through: the project's own pages are not
# installed there, and whether they exist is checked below.
# One page a run: over many pages at once mandoc cuts some of its own
# lines short, which no filter can read.
lint=$(for page in "$mandir"/man1/*.1 "$mandir"/man3/*.3; do mandoc -T lint -W style "$page" 2>&1; done |
  grep -v -e 'outdated mandoc.db' -e 'STYLE: referenced manual not found' || true)
if [ -n "$lint" ]; then
  echo "$lint"
  fail=1
fi

# Names in the NAME sections: the .Nm lines before .Nd.
named=$(for p in "$mandir"/man3/*.3; do
  awk '/^\.Sh NAME/ {n = 1; next} n && /^\.(Nd|Sh)/ {exit} n && /^\.Nm / {print $2}' "$p"
done | sort -u)
functions=$(cat "$@" | tr -s ' \t' '  ' | grep -E 'OMCGI(_HOST)?_API' | grep -v '#' | grep -v extern | grep '(' |
  sed -E 's/\(.*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*$/\1/' | sort -u)
for f in $functions; do
  echo "$named" | grep -qx "$f" || { echo "no manual page names $f"; fail=1; }
done

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
man3="$tmp/prefix/share/man/man3"
for f in $functions; do
  [ -e "$man3/$f.3" ] || { echo "not installed: man3/$f.3"; fail=1; }
done
# Every reference to a page of this project finds it installed.
for ref in $(cat "$mandir"/man1/*.1 "$mandir"/man3/*.3 | sed -n 's/.*Xr \([A-Za-z_][A-Za-z0-9_]*\) \([13]\).*/\1.\2/p' | sort -u); do
  name=${ref%.*} sec=${ref##*.}
  case " $(echo $functions) omcfg omflash libOmCgi " in
    *" $name "*) [ -e "$tmp/prefix/share/man/man$sec/$ref" ] || { echo "a page refers to $ref, which is not installed"; fail=1; } ;;
  esac
done
pages=0
for p in "$tmp"/prefix/share/man/man1/* "$man3"/*; do
  out=$(cd "$(dirname "$p")" && MANWIDTH=80 man --warnings -l "$p" 2>"$tmp/err") || { echo "man -l $p failed"; fail=1; }
  if [ -s "$tmp/err" ]; then
    echo "man -l $(basename "$p"):"; cat "$tmp/err"; fail=1
  fi
  [ -n "$out" ] || { echo "man -l $(basename "$p") rendered nothing"; fail=1; }
  pages=$((pages + 1))
done
[ $fail -eq 0 ] && echo "manual: $(echo "$functions" | wc -l) functions named, $pages installed pages and links render"
exit $fail
