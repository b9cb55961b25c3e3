#!/bin/sh
# Runs the browser tests of the sample site (site.test.mjs) under
# node --test. Exits 77, which ctest reports as skipped, when this machine
# lacks node, chromium, busybox or the pinned playwright-core;
# scripts/test-browser installs them.
#
#   run.sh SOURCE_DIR BUILD_DIR ARTIFACT_DIR
set -eu
src=$1
build=$2
artifacts=$3
here="$src/tests/browser"

skip() {
  echo "SKIPPED: $* (scripts/test-browser installs what is missing)"
  exit 77
}
command -v node >/dev/null 2>&1 || skip "node is not installed"
command -v chromium >/dev/null 2>&1 || skip "chromium is not installed"
command -v busybox >/dev/null 2>&1 || skip "busybox is not installed"
[ -f "$here/node_modules/playwright-core/package.json" ] || skip "playwright-core is not installed in tests/browser (npm ci)"
[ -f "$here/node_modules/axe-core/axe.min.js" ] || skip "axe-core is not installed in tests/browser (npm ci)"

rm -rf "$artifacts"
mkdir -p "$artifacts"
export OMCGI_SOURCE_DIR="$src" OMCGI_BUILD_DIR="$build" OMCGI_ARTIFACT_DIR="$artifacts"
cd "$here"
node --test site.test.mjs
echo "screenshots: $artifacts"
