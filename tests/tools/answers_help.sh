#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every program and script of tools/ and bench/ answers --help (status 0, text on standard output) and
# refuses an option it does not know (status not 0) before it writes anything.
#   answers_help.sh COMMAND...   (a command with arguments is one quoted word, e.g. "bash tools/fuzz.sh")
set -uo pipefail
failed=0
for command in "$@"; do
  work=$(mktemp -d)
  (cd "$work" && $command --help >help.out 2>help.err)
  status=$?
  if [ $status -ne 0 ] || [ ! -s "$work/help.out" ]; then
    echo "FAIL: '$command --help' ended with status $status and printed $(wc -c <"$work/help.out") bytes"
    failed=1
  fi
  rm -f "$work/help.out" "$work/help.err"
  (cd "$work" && $command --no-such-option >/dev/null 2>&1)
  status=$?
  if [ $status -eq 0 ]; then
    echo "FAIL: '$command --no-such-option' was accepted"
    failed=1
  fi
  if [ -n "$(ls -A "$work")" ]; then
    echo "FAIL: '$command --no-such-option' wrote: $(ls -A "$work")"
    failed=1
  fi
  rm -rf "$work"
done
exit $failed
