# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the scripts in tools/ and bench/ before they do anything:
#   script_options "USAGE" "$@"
# prints USAGE and ends the script with status 0 on -h or --help, and ends it with status 2 on any other
# argument that starts with "-" (none of these scripts takes options).
script_options() {
  local usage=$1
  shift
  local arg
  for arg in "$@"; do
    case "$arg" in
      -h | --help)
        printf '%s\n' "$usage"
        exit 0
        ;;
      -*)
        printf '%s: unknown option %s\n%s\n' "$(basename "$0")" "$arg" "$usage" >&2
        exit 2
        ;;
    esac
  done
}
