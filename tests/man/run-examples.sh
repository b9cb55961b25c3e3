#!/bin/sh
# Every function page's EXAMPLES section holds a whole program: it is cut
# out of the page, built against the library with warnings as errors and
# run on a freshly prepared simulated device with the request the table
# below gives it; its standard output must be exactly what the table says
# and its exit status 0. The man1 pages' command lines run the same way.
#   run-examples.sh MANDIR CC INCLUDEDIR LIBDIR HARNESS OMCFG OMFLASH [CFLAGS]
# CFLAGS: what the build's programs are built with besides (a sanitizer).
set -eu
mandir=$1 cc=$2 include=$3 libdir=$4 harness=$5 omcfg=$6 omflash=$7 cflags=${8:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
# The moment every example runs at (its clock is held there).
now=$(date +%s)

# The page's first literal display after ".Sh EXAMPLES", roff escapes undone.
example() {
  awk '/^\.Sh EXAMPLES/ {e = 1; next} e && /^\.Sh / {exit}
       e && /^\.Bd -literal/ {b = 1; next} b && /^\.Ed/ {exit} b {print}' "$1" |
    sed -e 's/\\e/\\/g' -e 's/^\\&//'
}

# A simulated device as the examples expect to meet it.
prepare() {
  root=$1
  rm -rf "$root"
  mkdir -p "$root"
  # The shared block of an earlier example goes too (this runs in an IPC
  # namespace of its own).
  ipcrm -M 1234 2>/dev/null || true
  "$omflash" -q -r "$root" sim create 4 64k 16k nand
  "$omflash" -q -r "$root" sim create 6 64k 16k nand
  "$omflash" -q -r "$root" sim create 8 64k 8k nand
  "$omflash" -q -r "$root" sim create 10 128k 16k nand 2
  "$omcfg" -q -r "$root" reset all
  c=$root/etc/content
  printf 'DEFAULT_MODEL=ZNT600\nDEFAULT_ESSID=hall\nDEFAULT_IP_ADDRESS=10.0.0.2\n' >"$c/support.conf"
  printf 'English=1\nGerman=1\nADMIN_SE_ACTIVE_TIME=900\n' >"$c/om.conf"
  printf 'TITLE=Settings   \nNAME=from the page\n' >"$c/page.table"
  printf 'NAME=from the device\nMODEL=ZNT500\n' >"$c/device.table"
  printf '<h1>%%%%TITLE%%%%</h1><p>%%%%NAME%%%%, %%%%MODEL%%%%</p>\n' >"$c/page.html"
  printf 'TITLE=Settings\n' >"$c/en.table"
  printf 'TITLE=Einstellungen\n' >"$c/de.table"
  printf '<h1>%%%%TITLE%%%%</h1>\n' >"$c/settings.html"
  printf '1.2.3.4 20270104 build7\n' >"$root/etc/sys.ver"
  printf '0123456789abcdef0123456789abcdef\n' >"$root/tmp/sum"
  # A logged-in administrator at 10.0.0.9 with the id AbCdEfGh12345678.
  printf 'admin\000\nadmin\000\n10.0.0.9\000\n%10d\000\nAbCdEfGh12345678\000\n' "$now" \
    >"$root/var/log/session01"
  chmod 600 "$root/var/log/session01"
}

body='--XYZ\r\nContent-Disposition: form-data; name="note"\r\n\r\nhello\r\n--XYZ\r\nContent-Disposition: form-data; name="image"; filename="a.bin"\r\nContent-Type: application/octet-stream\r\n\r\n0123456789\r\n--XYZ--\r\n'

# run PAGE ENV... : builds and runs the page's example; stdin from $tmp/in.
check() {
  page=$1
  shift
  src=$mandir/man3/$page.3
  [ -f "$src" ] || { echo "$page: no such page"; fail=1; return; }
  example "$src" >"$tmp/$page.c"
  if [ ! -s "$tmp/$page.c" ]; then
    echo "$page.3: no program in EXAMPLES"; fail=1; return
  fi
  # shellcheck disable=SC2086
  if ! "$cc" -std=c99 -D_DEFAULT_SOURCE -DOMCGI_PLATFORM_HOST=1 -Wall -Wextra -Werror $cflags -I"$include" \
      -o "$tmp/$page" "$tmp/$page.c" "$harness" -L"$libdir" -Wl,-rpath,"$libdir" -lOmCgi 2>"$tmp/cc.err"; then
    echo "$page.3: the example does not build:"; cat "$tmp/cc.err"; fail=1; return
  fi
  prepare "$tmp/root"
  set +e
  env -i PATH="$PATH" OMCGI_EXAMPLE_ROOT="$tmp/root" OMCGI_EXAMPLE_NOW="$now" "$@" "$tmp/$page" "$tmp/root/host" \
    <"$tmp/in" >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
  if [ $status -ne 0 ] || ! cmp -s "$tmp/out" "$tmp/expected"; then
    echo "$page.3: the example exits $status and prints:"; cat "$tmp/out"
    echo "-- expected:"; cat "$tmp/expected"; echo "-- its standard error:"; cat "$tmp/err"
    fail=1
  fi
}

expect() { printf "$1" >"$tmp/expected"; }
: >"$tmp/in"

expect 'lobby: 32 bytes at offset 192, type 7\n'; check OmSysGetCfg
expect '192.168.1.1\n'; check OmSysCfgInit
expect 'ESSID ZNT, default ZNT\n'; check OmSysCfgSetDefault
expect '0a000002\n05 31\n'; check OmSupportReset
expect 'model: ZNT600 \n'; check OmlicenceWifiDoc
expect 'splash screen\n'; check OmOpenFlashFs
expect 'enter OmFsWriteOsdPartition\nenter middle\nleave OmFsWriteOsdPartition\n\nboth images read back\n'; check OmFsWriteOsdPartition
expect '[Settings] English=1\n'; check OmCreateNode
expect 'Content-Type: text/html\r\n\r\n<h1>Settings   </h1><p>from the page, ZNT500</p>\n'; check OmPrintHTML
expect 'name=[lobby room]\nx=[1]\npage=web\n'
check getcgivars REQUEST_METHOD=GET QUERY_STRING='name=lobby%20room&x=1'
expect 'de, de enabled\n'; check OmGetBrowserLanguage QUERY_STRING='lang=de&x=1'
printf '%b' "$body" >"$tmp/in"
expect 'image: 10 bytes\n'
check OmReadMultipart REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=XYZ' \
  CONTENT_LENGTH="$(printf '%b' "$body" | wc -c)"
: >"$tmp/in"
expect 'slot 2, role 2\nafter logout: -1\n'; check start_session REMOTE_ADDR=10.0.0.7
expect 'users 2\n'; check wms_Init
expect '4817, 0 connected\n'; check omset_wms_logincode
expect '1.2.3.4 0123456789ABCDEF0123456789ABCDEF power LED -1\nwireless ----------------\n'; check OmGetSysInfo
expect "root $tmp/root/host: 1 erase, 8192 bytes written\n"; check OmHostSetRoot
expect 'Status: 429 Too Many Requests\r\nRetry-After: 1\r\n\r\n1 slots in use, 0 from 10.0.0.7\n'
check OmLoginThrottleBegin
expect 'Content-Type: text/html\r\n\r\n<h1>Einstellungen</h1>\n<p>lobby</p>\n'
check libOmCgi REQUEST_METHOD=GET REMOTE_ADDR=10.0.0.9 QUERY_STRING='lang=de&name=lobby&AbCdEfGh12345678'

# The command lines of a tool's page, each of which must succeed, run in a
# folder that holds the files they name.
commands() {
  page=$mandir/man1/$1.1
  prepare "$tmp/root"
  rm -rf "$tmp/work"
  mkdir -p "$tmp/work"
  head -c 8192 /dev/zero | tr '\0' 'L' >"$tmp/work/u-boot.bin"
  head -c 40000 /dev/zero | tr '\0' 'O' >"$tmp/work/osd.img"
  {
    echo 'set -e'
    echo "omcfg() { '$omcfg' -r '$tmp/root' \"\$@\"; }"
    echo "omflash() { '$omflash' -r '$tmp/root' \"\$@\"; }"
    echo "cd '$tmp/work'"
    example "$page"
  } >"$tmp/$1.sh"
  if ! sh "$tmp/$1.sh" >"$tmp/out" 2>&1; then
    echo "$1.1: an example command fails:"; cat "$tmp/out"; fail=1
  fi
}
commands omcfg
commands omflash

# Every function page has its example in the table above.
for p in "$mandir"/man3/*.3; do
  name=$(basename "$p" .3)
  grep -qE "(^|; )check $name( |$)" "$0" || { echo "$name.3: its example is not run"; fail=1; }
done
[ $fail -eq 0 ] && echo "manual: every page's example builds, runs and prints what it should"
exit $fail
