#!/usr/bin/env bash
# The map's first opening on a screen of a given size and scale: the whole window,
# frame and all, lies within the screen, and it stands beside the main window rather
# than over it where the screen leaves room for it there.
#   map_fit_test.sh <tomq> <kdw-sim> WIDTHxHEIGHT SCALE beside|any
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11_session.sh"
tomq=$(realpath "$1") sim=$(realpath "$2")
x11_screen=$3 scale=$4 where=$5
screen_w=${x11_screen%x*} screen_h=${x11_screen#*x}
export XDG_CONFIG_HOME="$session_dir/config"   # a fresh profile: no station, no kept size
panel_env+=(QT_SCALE_FACTOR="$scale")
main_height=$((543 * scale))

start_x
start_sim "$sim" tnx-vbk
start_panel "$tomq"
activate_main_window
if [ "$where" = beside ]; then
  # The operator keeps the panel at the screen's left edge.
  xdotool windowmove --sync "$main_window" 0 0 || fail "main window not moved"
  sleep 0.3
  xdotool windowactivate --sync "$main_window"
fi
xdotool key F3
map_window=""
for _ in $(seq 100); do
  for id in $(xdotool search --onlyvisible --pid "$panel_pid" 2>/dev/null); do
    case "$(xdotool getwindowname "$id" 2>/dev/null)" in *Map) map_window=$id ;; esac
  done
  [ -n "$map_window" ] && break
  sleep 0.1
done
[ -n "$map_window" ] || fail "F3 opened no map window"
wait_for 10 sh -c "xprop -id $map_window _NET_FRAME_EXTENTS | grep -q '='" || fail "map window unmanaged"
sleep 0.5

# The outer rectangle: the client area and the window manager's frame around it.
outer() {  # window -> "LEFT TOP RIGHT BOTTOM" on the screen
  local id=$1 x y w h l r t b
  read -r x y < <(client_pos "$id")
  eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
  w=$WIDTH h=$HEIGHT
  IFS=', ' read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= *//')
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}
read -r ml mt mr mb < <(outer "$map_window")
read -r wl wt wr wb < <(outer "$main_window")
echo "screen ${screen_w}x$screen_h at ${scale}x: map $ml,$mt-$mr,$mb; main window $wl,$wt-$wr,$wb"
((ml >= 0 && mt >= 0 && mr <= screen_w && mb <= screen_h)) ||
  fail "the map ($ml,$mt-$mr,$mb) reaches beyond the ${screen_w}x$screen_h screen"
if [ "$where" = beside ]; then
  ((ml >= wr || mr <= wl)) || fail "the map ($ml-$mr) covers the main window ($wl-$wr) though the screen has room beside it"
fi
echo "ok: the map opens within the screen${where/any/}"
exit 0
