#!/usr/bin/env bash
# Starts the program on a private X server and reads what its main window tells the
# desktop: the window class, the name the window manager shows (the display name
# alone, since the windows carry no caption of their own) and the icon.
#   identity_test.sh TOMQ_BINARY
set -euo pipefail
prog=$1
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x900x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 -u "$fd" display || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# No settings file in its working directory: the program has no address to reach.
(cd "$tmp" && exec "$prog") >"$tmp/tomq.log" 2>&1 &
pids+=($!)
win=$(timeout 20 xdotool search --sync --onlyvisible --classname '^tomq$' | head -n1) ||
  { echo "no window of class tomq appeared" >&2; cat "$tmp/tomq.log" >&2; exit 1; }

props=$(xprop -id "$win" WM_CLASS _NET_WM_NAME _NET_WM_ICON)
check() {
  grep -aqE "$1" <<<"$props" || { echo "expected /$1/ in:" >&2; grep -a -v "^\s" <<<"$props" | cut -c1-200 >&2; exit 1; }
}
check '^WM_CLASS\(STRING\) = "tomq", "TOMQ"$'
check '^_NET_WM_NAME\(UTF8_STRING\) = "TOMQ"$'
check '^_NET_WM_ICON\(CARDINAL\) = .*Icon \(16 x 16\)'
check 'Icon \(64 x 64\)'
echo "window $win: class tomq/TOMQ, name TOMQ, icons 16 to 64 and more"
