#!/usr/bin/env bash
# Builds the Debian package from a configured and built folder (cpack -G DEB) and checks it: the files a
# desktop needs are in it, and its dependencies name the libraries the programs link, as dpkg-shlibdeps
# found them.
set -euo pipefail
source "$(dirname "$0")/script_options.sh"
script_options 'usage: bash tools/build-package.sh [BUILD_DIR]
Builds the Debian package qvf-suite_VERSION_ARCH.deb in BUILD_DIR (default: build) and checks it.' "$@"
cd "$(dirname "$0")/.."
build=${1:-build}

rm -f "$build"/qvf-suite_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
package=$(ls "$build"/qvf-suite_*.deb)

failed=0
contents=$(dpkg-deb --contents "$package")
for f in usr/bin/qvf usr/bin/qvfshow usr/bin/qvfenc_extset usr/share/applications/qvfshow.desktop \
    usr/share/mime/packages/qvf-suite.xml usr/share/man/man1/qvf.1.gz usr/share/bash-completion/completions/qvf; do
  grep -q "\./$f\$" <<<"$contents" || { echo "FAIL: $package lacks /$f"; failed=1; }
done
depends=$(dpkg-deb --field "$package" Depends)
for library in libqt6widgets6 libsdl2 libavformat libswscale libdeflate; do
  grep -q "$library" <<<"$depends" || { echo "FAIL: Depends lacks $library: $depends"; failed=1; }
done
[ $failed = 0 ] && echo "package: $package ($(du -k "$package" | cut -f1) KiB)"
exit $failed
