#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package from a configured and built folder (cpack -G DEB) and checks it: the files a
# desktop needs are in it, its dependencies name the libraries the programs link, as dpkg-shlibdeps
# found them, and where lintian is installed, Debian's own checker finds no error and no warning.
set -euo pipefail
source "$(dirname "$0")/script_options.sh"
script_options 'usage: bash tools/build-package.sh [BUILD_DIR [OUT_DIR]]
Builds the Debian package qvf-suite_VERSION_ARCH.deb from BUILD_DIR (default: build) into OUT_DIR (default:
BUILD_DIR) and checks it, with lintian where it is installed.' "$@"
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=${2:-$build}
mkdir -p "$out"
out=$(cd "$out" && pwd)

rm -f "$out"/qvf-suite_*.deb
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
package=$(ls "$out"/qvf-suite_*.deb)

failed=0
contents=$(dpkg-deb --contents "$package")
for f in usr/bin/qvf usr/bin/qvfshow usr/bin/qvfenc_extset usr/share/applications/qvfshow.desktop \
    usr/share/mime/packages/qvf-suite.xml usr/share/man/man1/qvf.1.gz usr/share/bash-completion/completions/qvf \
    usr/share/doc/qvf-suite/copyright usr/share/doc/qvf-suite/changelog.gz; do
  grep -q "\./$f\$" <<<"$contents" || { echo "FAIL: $package lacks /$f"; failed=1; }
done
depends=$(dpkg-deb --field "$package" Depends)
for library in libqt6widgets6 libsdl2 libavformat libswscale libdeflate; do
  grep -q "$library" <<<"$depends" || { echo "FAIL: Depends lacks $library: $depends"; failed=1; }
done
if command -v lintian >/dev/null; then
  if ! findings=$(lintian --fail-on error,warning "$package" 2>&1); then
    grep -v 'running with root privileges' <<<"$findings"
    echo "FAIL: lintian finds errors or warnings in $package"; failed=1
  fi
else
  echo "note: lintian is not installed; the package was not checked by it"
fi
[ $failed = 0 ] && echo "package: $package ($(du -k "$package" | cut -f1) KiB)"
exit $failed
