#!/usr/bin/env bash
# Checks that a program's --help and its man page list the same options.
#   check_man.sh PROGRAM MANPAGE
# Options are taken from the --help lines that begin (after indentation) with a dash,
# up to the first gap of two spaces; and from the man page's tagged paragraphs
# (.TP followed by a .B/.BR/.BI line) in its OPTIONS section.
set -euo pipefail
prog=$1 page=$2

from_help() {
  "$prog" --help | grep -E '^[[:space:]]+-' | sed -E 's/^[[:space:]]+//; s/ {2,}.*$//' |
    tr ' ,' '\n\n' | grep -E '^-' | sort -u
}

from_man() {
  sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$page" | grep -A1 -E '^\.TP' |
    grep -E '^\.B[IR]? ' | sed -E 's/^\.B[IR]? //; s/\\-/-/g; s/"//g' |
    tr ' ,' '\n\n' | grep -E '^-' | sort -u
}

help_opts=$(from_help)
man_opts=$(from_man)
if [ -z "$help_opts" ]; then echo "no options found in $prog --help" >&2; exit 1; fi
only_help=$(comm -23 <(echo "$help_opts") <(echo "$man_opts"))
only_man=$(comm -13 <(echo "$help_opts") <(echo "$man_opts"))
status=0
if [ -n "$only_help" ]; then
  echo "in $(basename "$prog") --help but not in $(basename "$page"):" $only_help >&2
  status=1
fi
if [ -n "$only_man" ]; then
  echo "in $(basename "$page") but not in $(basename "$prog") --help:" $only_man >&2
  status=1
fi
[ $status = 0 ] && echo "$(basename "$page"): $(echo "$help_opts" | wc -l) options, same as --help"
exit $status
