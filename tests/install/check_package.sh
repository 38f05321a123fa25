#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package from the whole build into a temporary folder and checks it with the package
# script's own checks (lintian among them where it is installed), leaving the build folder as it was.
#   check_package.sh BUILD_DIR
set -euo pipefail
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "note: dpkg-deb or dpkg-shlibdeps missing; no package is built"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$(dirname "$0")/../../tools/build-package.sh" "$1" "$work"
