#!/usr/bin/env bash
# Builds the Debian package from the build and inspects it: its control fields, the
# dependencies computed from the binaries, its contents, and the program it holds.
#   deb_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$build" && cpack -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; exit 1; }
debs=("$tmp"/tomq_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "expected one tomq_*.deb, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

dpkg-deb -I "$deb" >"$tmp/info"
need() { grep -qE "$1" "$tmp/info" || { echo "control lacks /$1/:" >&2; cat "$tmp/info" >&2; exit 1; }; }
need '^ Package: tomq$'
need "^ Version: $version\$"
need '^ Maintainer: .+'
need '^ Depends: .*libc6 \(>= '
need '^ Depends: .*libqt6widgets6 \(>= '

dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./usr/||' | sort >"$tmp/contents"
diff <(sort "$here/installed_files.txt") "$tmp/contents" ||
  { echo "the package's files differ from installed_files.txt (< listed, > packaged)" >&2; exit 1; }

# What a distribution's archive checks: no error and no warning from lintian (its
# informational and pedantic notes are listed, not failed on).
if command -v lintian >/dev/null; then
  lintian -E -I --pedantic --allow-root --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 || true
  cat "$tmp/lintian.log"
  if grep -qE '^[EW]: ' "$tmp/lintian.log"; then echo "lintian found errors or warnings" >&2; exit 1; fi
else
  echo "lintian is missing (tools/deps --tests installs it)" >&2; exit 1
fi
# Sections a package leaves out.
dpkg-deb -x "$deb" "$tmp/root"
for prog in tomq kdw-sim; do
  if readelf -S "$tmp/root/usr/bin/$prog" | grep -qE '\] \.comment '; then
    echo "usr/bin/$prog keeps its .comment section" >&2; exit 1
  fi
done
[ "$("$tmp/root/usr/bin/tomq" --version)" = "tomq $version" ]
echo "$(basename "$deb") ok:"; grep -E '^ (Depends|Installed-Size):' "$tmp/info"
