# Shared by the scripts.

# Root's commands: directly as root, else through sudo. Every script that
# needs root for a command uses this, so there is one way of asking.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get that waits (a bounded time) for a package lock held by another
# process instead of failing at once.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"
}

# Installs the Debian packages that are missing.
need_packages() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  apt_get update -qq || true
  # shellcheck disable=SC2086
  apt_get install -y -qq --no-install-recommends $missing
}

# A stage, or a part of one, that cannot run on this machine: it says so
# on its own line and is listed in scripts/test's summary, never counted
# as passed.
skipped() { # what why
  echo "SKIPPED: $1: $2"
  [ -n "${OMCGI_SKIP_LOG:-}" ] && echo "$1 ($2)" >>"$OMCGI_SKIP_LOG"
  return 0
}

# ctest with every skip reported: a whole test that returned its skip code,
# and every GoogleTest case that skipped itself, each as a SKIPPED line.
run_ctest() { # stage build-dir ctest-args...
  stage=$1 dir=$2
  shift 2
  junit=$dir/ctest-junit.xml
  rm -f "$junit"
  rc=0
  ctest --test-dir "$dir" --output-on-failure --test-output-size-passed 4000000 \
    --output-junit "$junit" "$@" || rc=$?
  if [ -f "$junit" ]; then
    python3 - "$junit" <<'PY' | while IFS='	' read -r what why; do skipped "$stage $what" "$why"; done
import re, sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    name = case.get("name")
    if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
        print(f"{name}\twhole test skipped")
        continue
    out = case.findtext("system-out") or ""
    for m in re.finditer(r"^\[  SKIPPED \] (\S+) \(", out, re.M):
        print(f"{name} {m.group(1)}\tskipped by the test itself")
PY
  fi
  return $rc
}

# Node, Debian's chromium and the pinned playwright-core of
# tests/browser/package-lock.json (never a browser download).
need_browser() {
  need_packages chromium
  command -v node >/dev/null 2>&1 || need_packages nodejs
  command -v npm >/dev/null 2>&1 || need_packages npm
  if [ ! -f tests/browser/node_modules/playwright-core/package.json ] || [ ! -f tests/browser/node_modules/axe-core/axe.min.js ]; then
    (cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
  fi
}

# The demos' argument checks, in their own words; $try_help is the
# command that lists the options.
# The value of an option that needs one, or a usage error.
option_value() { # tool option value-or-empty what
  if [ -z "$3" ] || [ "${3#--}" != "$3" ]; then
    echo "$1: $2 needs $4" >&2
    echo "Try '$try_help'." >&2
    exit 2
  fi
}
# A TCP port number, 1 to 65535, or "auto".
check_port() { # tool option value
  case $3 in
    auto) return 0 ;;
    ''|*[!0-9]*) ;;
    *) [ "$3" -ge 1 ] 2>/dev/null && [ "$3" -le 65535 ] && return 0 ;;
  esac
  echo "$1: $2 takes a port number from 1 to 65535, not '$3'" >&2
  echo "Try '$try_help'." >&2
  exit 2
}
# Who listens on 127.0.0.1:PORT (or any address): "NAME (pid N)", or
# nothing when the port is free or the holder cannot be seen.
port_holder() { # port
  command -v ss >/dev/null 2>&1 || return 0
  ss -Hltnp "sport = :$1" 2>/dev/null |
    sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\1 (pid \2)/p' | head -n 1
}
# Whether something listens on the port.
port_taken() { # port
  command -v ss >/dev/null 2>&1 || return 1
  [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]
}
