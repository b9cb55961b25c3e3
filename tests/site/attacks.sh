#!/bin/bash
# The sample site under attack, as a client on the LAN or a web page in a
# presenter's browser would try it: scripts/demo serves this build's pages
# with BusyBox httpd on 127.0.0.1 and a fresh simulated device, curl sends
# each request of the table below and its answer is checked. The pages'
# clock is stopped (OMCGI_HOST_CLOCK), so no delay elapses between two
# requests and nothing depends on the speed of this machine.
#
#   attacks.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2

skip() {
  echo "SKIPPED: $*"
  exit 77
}
for tool in busybox curl unshare md5sum; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (Debian: busybox, curl, util-linux)"
done
[ -x "$build/examples/www/cgi-bin/login.cgi" ] || skip "the sample site is not built in $build"
[ -x "$build/tools/omcfg/omcfg" ] || skip "the tools are not built in $build"

work=$(mktemp -d /tmp/omcgi-attacks.XXXXXX)
root="$work/device"
demo_pid=""
finish() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

fails=0
fail() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}

# ------------------------------------------------------------ the device

OMCGI_HOST_CLOCK=$(date +%s)
export OMCGI_HOST_CLOCK
"$src/scripts/demo" --no-build --build-dir "$build" --root "$root" >"$work/demo.out" 2>&1 &
demo_pid=$!
base=""
for _ in $(seq 300); do
  base=$(sed -n 's|.*open \(http://127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$work/demo.out")
  [ -n "$base" ] && break
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$base" ] || { cat "$work/demo.out"; echo "FAIL: the demo did not start"; exit 1; }
port=${base##*:}
admin_pw=$(sed -n 's|.*factory login: admin / \([^ ]*\) (trainer / \([^)]*\)).*|\1|p' "$work/demo.out")
trainer_pw=$(sed -n 's|.*factory login: admin / \([^ ]*\) (trainer / \([^)]*\)).*|\2|p' "$work/demo.out")
# A body that does not come in full is given up after one second here.
sed -i 's/^REQUEST_TIME_LIMIT=.*/REQUEST_TIME_LIMIT=1/' "$root/etc/content/om.conf"
log="$root/httpd.log"

# ------------------------------------------------------------ one request

# ask WHAT STATUS CURL-ARGS...: sends the request, checks the status and
# that the answer carries the site's framing and type headers.
ask() {
  local what=$1 want=$2
  shift 2
  code=$(curl -s -o "$work/body" -D "$work/head" --max-time 20 -w '%{http_code}' "$@")
  [ "$code" = "$want" ] || fail "$what: status $code, not $want"
  for h in 'X-Frame-Options: DENY' "Content-Security-Policy: frame-ancestors 'none'" \
           'X-Content-Type-Options: nosniff'; do
    grep -qiF "$h" "$work/head" || fail "$what: no \"$h\""
  done
  grep -q 'getcgivars()' "$work/body" && fail "$what: the library's bare refusal was reached"
  return 0
}
header_has() { grep -qiE "$2" "$work/head" || fail "$1: no header matching $2"; }
header_lacks() { grep -qiE "$2" "$work/head" && fail "$1: a header matching $2"; return 0; }
body_has() { grep -qE "$2" "$work/body" || fail "$1: the answer lacks $2"; }
body_lacks() { grep -qE "$2" "$work/body" && fail "$1: the answer shows $2"; return 0; }
sid_of() { sed -n 's|^Location: .*&\([0-9A-Za-z]\{16\}\)\r*$|\1|p' "$work/head"; }

L="$base/cgi-bin/login.cgi?lang=en"

# ------------------------------------------------------------ the table

# The start page carries the headers too: a page program answers "/".
ask "start page" 303 "$base/"
header_has "start page" '^Location: /cgi-bin/login\.cgi'

# Rebinding: a name of the attacker's pointing at the device.
ask "foreign Host" 421 -H 'Host: rebind.attacker.example' "$L"
ask "foreign Host, right password" 421 -H 'Host: rebind.attacker.example' -d "user=admin&password=$admin_pw" "$L"
header_lacks "foreign Host, right password" '^Location:'
ask "Host with a port not a number" 421 -H "Host: 127.0.0.1:x" "$L"
ask "Host an address with its port" 200 -H "Host: 127.0.0.1:$port" "$L"
ask "Host an IPv6 literal" 200 -H "Host: [::1]:$port" "$L"
ask "Host a name the settings give" 200 -H "Host: LocalHost:$port" "$L"

# Methods, media types and lengths the pages do not take.
for m in PUT DELETE OPTIONS; do
  ask "method $m" 405 -X "$m" "$L"
  header_has "method $m" '^Allow: GET, HEAD, POST'
done
ask "text/plain body" 415 -H 'Content-Type: text/plain' --data-binary 'user=admin' "$L"
ask "multipart login" 415 -F user=admin "$L"
ask "no length (chunked)" 411 -H 'Transfer-Encoding: chunked' -d 'user=admin' "$L"
head -c $((16 * 1024 * 1024)) /dev/zero | tr '\0' 'a' >"$work/big"
ask "16 MiB login body" 413 -H 'Expect:' --data-binary @"$work/big" "$L"
head -c 600 /dev/zero | tr '\0' 'a' >"$work/600"
ask "login body over its form" 413 --data-binary @"$work/600" "$L"

# A body that never comes: 408 within the time limit, nothing left behind.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /cgi-bin/login.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nuser=' >&3
slow=$(timeout 20 cat <&3 | head -n 1)
exec 3<&-
case $slow in *" 408 "*) ;; *) fail "a body that never comes: \"$slow\", not 408" ;; esac

# Guessing: three wrong guesses, then every try waits (the clock stands
# still); the right password waits as well; another address logs in.
for n in 1 2 3; do ask "wrong guess $n" 403 -d "user=admin&password=guess$n" "$L"; done
ask "fourth guess" 429 -d 'user=admin&password=guess4' "$L"
header_has "fourth guess" '^Retry-After: [1-9][0-9]*'
ask "right password from the guessing address" 429 -d "user=admin&password=$admin_pw" "$L"
grep -q "guess" "$log" && fail "a password reached the log"
for result in refused throttled; do
  grep -q "^login: address 127.0.0.1 user \"admin\" $result$" "$log" || fail "no log line of a $result login"
done
# Sixteen guesses at once from one new address: the lock judges them one
# after another, so no more than the free three are looked at.
burst=""
for n in $(seq 16); do
  curl -s -o /dev/null -w '%{http_code}\n' --max-time 20 --interface 127.0.0.5 \
    -d "user=admin&password=many$n" "$L" >>"$work/burst" &
  burst="$burst $!"
done
# shellcheck disable=SC2086
wait $burst
[ "$(grep -c '^403$' "$work/burst")" = 3 ] || fail "a burst of 16 guesses: $(sort "$work/burst" | uniq -c | tr '\n' ' ')"

# The factory password opens only the password page.
ask "factory login" 303 --interface 127.0.0.2 -d "user=admin&password=$admin_pw" "$L"
header_has "factory login" '^Location: /cgi-bin/password\.cgi\?lang=en&msg=factory'
sid=$(sid_of)
[ -n "$sid" ] || fail "factory login: no session id"
grep -q '^login: address 127.0.0.2 user "admin" accepted$' "$log" || fail "no log line of the accepted login"
for page in welcome system device factory osdtool backup; do
  ask "$page with the factory password" 303 --interface 127.0.0.2 "$base/cgi-bin/$page.cgi?lang=en&$sid"
  header_has "$page with the factory password" '^Location: /cgi-bin/password\.cgi\?lang=en&msg=factory'
done
P="$base/cgi-bin/password.cgi?lang=en&$sid"
ask "password page says why" 200 --interface 127.0.0.2 "$base/cgi-bin/password.cgi?lang=en&msg=factory&$sid"
body_has "password page says why" 'factory password'
ask "factory value as the new password" 400 --interface 127.0.0.2 \
  -d "account=admin&current=$admin_pw&password=$admin_pw&confirm=$admin_pw" "$P"
body_has "factory value as the new password" 'This is a factory password'
ask "trainer with the factory password" 403 --interface 127.0.0.3 -d "user=trainer&password=$trainer_pw" "$L"
body_has "trainer with the factory password" 'The administrator must choose a new one'

# Forms of another origin change nothing.
ask "foreign Origin" 403 --interface 127.0.0.2 -H 'Origin: http://rebind.attacker.example' \
  -d "account=admin&current=$admin_pw&password=Ad-Min-1&confirm=Ad-Min-1" "$P"
ask "Origin null" 403 --interface 127.0.0.2 -H 'Origin: null' \
  -d "account=admin&current=$admin_pw&password=Ad-Min-1&confirm=Ad-Min-1" "$P"
ask "foreign Referer" 403 --interface 127.0.0.2 -H 'Referer: http://192.0.2.66/x.html' \
  -d "account=admin&current=$admin_pw&password=Ad-Min-1&confirm=Ad-Min-1" "$P"
ask "still the factory password" 303 --interface 127.0.0.2 "$base/cgi-bin/welcome.cgi?lang=en&$sid"
header_has "still the factory password" 'msg=factory'
ask "own origin changes it" 303 --interface 127.0.0.2 -H "Origin: http://127.0.0.1:$port" \
  -H "Referer: http://127.0.0.1:$port/cgi-bin/password.cgi" \
  -d "account=admin&current=$admin_pw&password=Ad-Min-1&confirm=Ad-Min-1" "$P"
ask "welcome once changed" 200 --interface 127.0.0.2 "$base/cgi-bin/welcome.cgi?lang=en&$sid"
ask "trainer password set" 303 --interface 127.0.0.2 \
  -d "account=trainer&current=Ad-Min-1&password=Coach-9&confirm=Coach-9" "$P"

# The download account: its page at once, no session, nothing of the
# presentation.
slots() { find "$root/var/log" -name 'session[0-9][0-9]' | wc -l; }
before=$(slots)
ask "download login" 200 --interface 127.0.0.4 -d 'user=user&password=' "$L"
header_lacks "download login" '^Location:'
body_has "download login" 'client software'
body_lacks "download login" "192\.0\.2\.|Anna|id=\"login-code\"|id=\"clients\""
[ "$(slots)" = "$before" ] || fail "the download login holds a slot"

# Slots: none of them all for one client, one always for the administrator.
now=$(printf '%10d' "$OMCGI_HOST_CLOCK")
plant() { printf 'trainer\0\n%s\0\n%s\0\n%s\0\nslot%02dxxxxxxxxxx\0\n' "$2" "$3" "$now" "$1" >"$root/var/log/session$(printf %02d "$1")"; }
for n in 11 12 13 14; do plant "$n" "t$n" 127.0.0.6; done
ask "a fifth session of one address" 503 --interface 127.0.0.6 -d 'user=trainer&password=Coach-9' "$L"
body_has "a fifth session of one address" 'most sessions one computer may have'
rm -f "$root"/var/log/session[01][0-9]
for n in $(seq 15); do plant "$n" "t$n" "192.0.2.$((100 + n))"; done
ask "a trainer takes the administrator's slot" 503 --interface 127.0.0.7 -d 'user=trainer&password=Coach-9' "$L"
body_has "a trainer takes the administrator's slot" 'all 16 login slots are taken'
[ "$(slots)" = 15 ] || fail "the refused trainer login left a slot"
ask "the administrator's slot" 303 --interface 127.0.0.8 -d 'user=admin&password=Ad-Min-1' "$L"
header_has "the administrator's slot" '^Location: /cgi-bin/welcome\.cgi'

# Refused answers of the login page cannot be framed either (checked by
# ask above for each); the refusals that BusyBox httpd gives itself
# (a length that is not a number) come from the server, not the pages.
ls "$root/tmp" | grep -q '^omvar' && fail "a keyword file was left in /tmp"

if [ "$fails" -gt 0 ]; then
  echo "$fails failed"
  exit 1
fi
echo "all attacks refused"
