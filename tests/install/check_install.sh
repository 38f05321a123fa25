#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a temporary prefix and checks what a desktop finds there: the programs (run from
# the tree, so nothing is taken from the build or the source folder), each desktop entry
# (desktop-file-validate, Japanese names), the icons, the QVF movie type (update-mime-database, then
# xdg-mime for a file's type by name and by magic, and for the type's default program), a manual page
# for every program, and the bash completion, which with qvf(1) must know every command and option qvf has.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

programs=(qvf qvfshow qvfinfo qvfsplit qvfenc_extset flvfilter_setup_en flvfilter_setup_ja)
windows=(qvfshow qvfinfo qvfsplit qvfenc_extset)
expected=(share/mime/packages/qvf-suite.xml share/man/man1/qvf.1.gz share/bash-completion/completions/qvf
  share/icons/hicolor/scalable/mimetypes/video-x-qvf.svg)
for p in "${programs[@]}"; do expected+=("bin/$p" "share/man/man1/$p.1.gz"); done
for w in "${windows[@]}"; do
  expected+=("share/applications/$w.desktop" "share/icons/hicolor/scalable/apps/$w.svg")
done
for f in "${expected[@]}"; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done

# The programs run from the tree: no search path into the build or the source folder, and each prints the
# suite's version.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for p in "${programs[@]}"; do
  if readelf -d "$prefix/bin/$p" | grep -E 'R(UN)?PATH' | grep -qE "$build|$source_dir"; then
    fail "$p searches libraries in the build: $(readelf -d "$prefix/bin/$p" | grep -E 'R(UN)?PATH')"
  fi
  version=$(cd "$work" && "$prefix/bin/$p" --version) || fail "$p --version failed"
  [[ $version == "$p (QVF suite) "* ]] || fail "$p --version printed '$version'"
done
(cd "$work" && "$prefix/bin/qvfshow" --help | grep -q 'usage: qvfshow') || fail "qvfshow --help"

for w in "${windows[@]}"; do
  entry=$prefix/share/applications/$w.desktop
  desktop-file-validate "$entry" || fail "$w.desktop does not validate"
  grep -q '^Name\[ja\]=' "$entry" || fail "$w.desktop has no Japanese name"
  grep -q "^Icon=$w\$" "$entry" || fail "$w.desktop names another icon"
  grep -q "^Exec=$w %f\$" "$entry" || fail "$w.desktop does not start $w with the file"
done

# The movie type, as the desktop's own tools see it once the databases are updated.
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime"
[ -f "$prefix/share/mime/video/x-qvf.xml" ] || fail "update-mime-database made no video/x-qvf"
if command -v update-desktop-database >/dev/null; then update-desktop-database "$prefix/share/applications"; fi
printf 'QVF2\0\0\0\0' >"$work/by-magic.bin"
printf 'anything' >"$work/demo.qvf"
if command -v xdg-mime >/dev/null && command -v mimetype >/dev/null; then
  mkdir -p "$work/home" "$work/config"
  desktop() {
    env -u XDG_CURRENT_DESKTOP -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID -u DESKTOP_SESSION \
      HOME="$work/home" XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$prefix/share" \
      XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config" "$@"
  }
  for file in demo.qvf by-magic.bin; do
    type=$(desktop xdg-mime query filetype "$work/$file")
    [ "$type" = video/x-qvf ] || fail "xdg-mime names the type of $file '$type'"
  done
  default=$(desktop xdg-mime query default video/x-qvf)
  [ "$default" = qvfshow.desktop ] || fail "xdg-mime names '$default' as the default for video/x-qvf"
else
  echo "note: xdg-mime or mimetype missing; the type is checked in the MIME database only"
  grep -q 'QVF0' "$prefix/share/mime/magic" || fail "the MIME database has no QVF magic"
fi

# Every command qvf has is in the manual page and in the completion.
commands=$("$prefix/bin/qvf" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || fail "qvf --help lists no commands"
page=$(zcat "$prefix/share/man/man1/qvf.1.gz")
for c in $commands; do
  grep -q "^\.B qvf $c\$" <<<"$page" || fail "the manual page has no synopsis of qvf $c"
  grep -q "^\.BI \"$c " <<<"$page" || fail "the manual page does not describe qvf $c"
done
grep -q '^\.SH EXIT STATUS' <<<"$page" || fail "the manual page has no EXIT STATUS"
# ... and every option of every command, with its name as the manual page writes it (\-\-name).
completion=$(cat "$prefix/share/bash-completion/completions/qvf")
for c in $commands; do
  for option in $("$prefix/bin/qvf" "$c" --help | sed -n '/^Options:/,/^$/p' | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    [ "$option" = --help ] && continue
    grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page does not name qvf $c $option"
    grep -qF -- "$option" <<<"$completion" || fail "the completion does not offer qvf $c $option"
  done
done
if command -v man >/dev/null; then
  for p in "${programs[@]}"; do
    warnings=$(MANWIDTH=100 man --warnings -l "$prefix/share/man/man1/$p.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns on $p.1: $warnings"
    grep -q "^\.SH FILES" <(zcat "$prefix/share/man/man1/$p.1.gz") || [ "$p" = qvf ] ||
      fail "the manual page of $p says nothing of the files it reads and writes"
  done
fi

if [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_words() {
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _qvf; printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/qvf" "$@"
  }
  offered=$(complete_words qvf "")
  for c in $commands; do grep -qx "$c" <<<"$offered" || fail "the completion does not offer $c"; done
  grep -qx -- --tolerance <<<"$(complete_words qvf encode --)" || fail "the completion does not offer encode's --tolerance"
  grep -qx QVF2 <<<"$(complete_words qvf encode --format "")" || fail "the completion does not offer the formats"
else
  echo "note: bash-completion missing; the completion is checked for syntax only"
  bash -n "$prefix/share/bash-completion/completions/qvf" || fail "the completion does not parse"
fi

exit $failed
