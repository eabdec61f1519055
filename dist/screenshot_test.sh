#!/usr/bin/env bash
# tools/screenshot makes a picture of the connected panel from this build.
#   screenshot_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
for t in Xvfb xdotool xwd; do command -v "$t" >/dev/null || { echo "SKIP: no $t"; exit 77; }; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash "$src/tools/screenshot" "$tmp/panel.png" "$build" >"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; exit 1; }
python3 - "$tmp/panel.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
width, height = struct.unpack('>II', data[16:24])
assert width >= 400 and height >= 300, f'{width} x {height}: not the main window'
raw = zlib.decompress(data[data.index(b'IDAT') + 4:-16])
assert len(set(raw[1:1 + 3 * width])) > 3 or len(set(raw)) > 16, 'a blank picture'
print(f'panel.png {width} x {height}')
PY
