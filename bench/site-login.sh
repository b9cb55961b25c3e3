#!/bin/bash
# What guessing and a login cost on the sample site: wrong admin passwords
# accepted for checking a second (2000 guesses, 16 at a time, through the
# demo's httpd on 127.0.0.1), the instructions (callgrind) and system calls
# (strace -c) of one normal login, and the largest memory (maximum RSS,
# GNU time) of a page for the requests below, the 16 MiB form and an OSD
# upload of the partition's whole capacity included.
# Not part of scripts/test.
#
#   bench/site-login.sh [SOURCE_DIR [BUILD_DIR]]   (default: this tree, build/test)
set -eu
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
build=$(cd "${2:-$src/build/test}" && pwd)
cgi="$build/examples/www/cgi-bin"
for tool in busybox curl valgrind strace /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
work=$(mktemp -d /tmp/omcgi-bench-login.XXXXXX)
demo_pid=""
trap '[ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

"$src/scripts/demo" --no-build --build-dir "$build" --root "$work/device" >"$work/demo.out" 2>&1 &
demo_pid=$!
base=""
for _ in $(seq 300); do
  base=$(sed -n 's|.*open \(http://127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$work/demo.out")
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { cat "$work/demo.out" >&2; exit 1; }
pw=$(sed -n 's|.*factory login: admin / \([^ ]*\) .*|\1|p' "$work/demo.out")
root="$work/device"

# Guessing: every answer that is not 429 had its password checked. From
# one address, then from 16 in turn (127.0.1.1 to .16). Then the
# administrator from an address of their own, waiting as told.
guess() {
  local what=$1 spread=$2 start end checked
  start=$(date +%s.%N)
  seq 2000 | xargs -P 16 -I{} sh -c 'n=$1; from=127.0.0.1; [ "$2" = 1 ] && from=127.0.1.$((n % 16 + 1))
    curl -s -o /dev/null -w "%{http_code}\n" --interface "$from" -d "user=admin&password=g$n" "$3"' \
    guess {} "$spread" "$base/cgi-bin/login.cgi?lang=en" >"$work/codes"
  end=$(date +%s.%N)
  checked=$(grep -vc '^429$' "$work/codes" || true)
  awk -v w="$what" -v n="$checked" -v a="$start" -v b="$end" 'BEGIN {
    printf "guesses %s: 2000 sent in %.2f s, %d checked: %.1f a second\n", w, b - a, n, n / (b - a) }'
}
admin() {
  local answer wait
  answer=$(curl -s -o /dev/null -w '%{http_code} %header{retry-after}' --interface 127.0.0.99 \
    -d "user=admin&password=$pw" "$base/cgi-bin/login.cgi?lang=en")
  wait=${answer#* }
  if [ "${answer%% *}" = 429 ]; then
    sleep "$wait"
    answer="429 (Retry-After $wait), then $(curl -s -o /dev/null -w '%{http_code}' --interface 127.0.0.99 \
      -d "user=admin&password=$pw" "$base/cgi-bin/login.cgi?lang=en")"
  fi
  echo "the administrator's login from another address: $answer"
}
guess "from one address" 0
guess "from 16 addresses" 1
admin
kill "$demo_pid" 2>/dev/null || true
wait "$demo_pid" 2>/dev/null || true
demo_pid=""

# One request to a page, run as the server would.
page() {
  local prog=$1 body=$2
  shift 2
  env -i PATH=/usr/bin:/bin OMCGI_HOST_ROOT="$root" REQUEST_METHOD=POST QUERY_STRING=lang=en \
    REMOTE_ADDR=192.0.2.50 HTTP_HOST=192.0.2.1 CONTENT_TYPE=application/x-www-form-urlencoded \
    CONTENT_LENGTH="$(stat -c %s "$body")" "$@" "$cgi/$prog" <"$body" >/dev/null 2>&1 || true
}
rm -f "$root"/var/log/session[01][0-9] "$root/var/log/omlogins"
printf 'user=admin&password=%s' "$pw" >"$work/login"
page login.cgi "$work/login" # the count file exists, as on a device in use
rm -f "$root"/var/log/session[01][0-9]
page login.cgi "$work/login" valgrind --tool=callgrind --callgrind-out-file="$work/cg.out"
instr=$(sed -n 's/^summary: //p' "$work/cg.out")
rm -f "$root"/var/log/session[01][0-9]
page login.cgi "$work/login" strace -f -c -o "$work/strace.out"
calls=$(awk '$NF == "total" {print $4}' "$work/strace.out")
echo "normal login (admin, right password): $instr instructions, $calls system calls"

yes 'a&' | tr -d '\n' | head -c $((16 * 1024 * 1024)) >"$work/big" # "a&" 8 million times
printf 'name=Room' >"$work/small"
for p in login.cgi device.cgi password.cgi factory.cgi backup.cgi; do
  for b in small big; do
    page "$p" "$work/$b" /usr/bin/time -f '%M' -o "$work/rss"
    printf '%-13s %-6s max RSS %6d KiB\n' "$p" "$b" "$(tail -n 1 "$work/rss")"
  done
done

# The largest page that takes a large body: the OSD page storing an image
# of the partition's whole capacity, in a session of the administrator
# whose factory password has been changed.
rm -f "$root"/var/log/session[01][0-9] "$root/var/log/omlogins"
sid=$(env -i PATH=/usr/bin:/bin OMCGI_HOST_ROOT="$root" REQUEST_METHOD=POST QUERY_STRING=lang=en \
  REMOTE_ADDR=192.0.2.50 HTTP_HOST=192.0.2.1 CONTENT_TYPE=application/x-www-form-urlencoded \
  CONTENT_LENGTH="$(stat -c %s "$work/login")" "$cgi/login.cgi" <"$work/login" 2>/dev/null |
  sed -n 's|^Location: .*&\([A-Za-z0-9]*\)\r*$|\1|p')
printf 'account=admin&current=%s&password=Bench42&confirm=Bench42' "$pw" >"$work/pw"
page password.cgi "$work/pw" "QUERY_STRING=lang=en&$sid"
size=${OSD_BYTES:-1032192}
b=----omcgibench
{ printf -- '--%s\r\nContent-Disposition: form-data; name="image"; filename="osd.bin"\r\n' $b
  printf 'Content-Type: application/octet-stream\r\n\r\n'; head -c "$size" /dev/urandom; printf -- '\r\n--%s--\r\n' $b; } >"$work/osd"
page osdtool.cgi "$work/osd" "CONTENT_TYPE=multipart/form-data; boundary=$b" "QUERY_STRING=lang=en&$sid" \
  /usr/bin/time -f '%M' -o "$work/rss"
printf '%-13s %-6s max RSS %6d KiB (an image of %d bytes stored)\n' osdtool.cgi upload "$(tail -n 1 "$work/rss")" "$size"
