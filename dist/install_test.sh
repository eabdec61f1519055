#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there: exactly the
# listed files, a valid desktop entry, icons of their stated sizes, man pages that
# list the options of the installed programs, and programs that run.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"

diff <(sort "$here/installed_files.txt") <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
  { echo "the installed files differ from installed_files.txt (< listed, > installed)" >&2; exit 1; }

desktop-file-validate "$prefix/share/applications/org.tomq.tomq.desktop"
appstreamcli validate --pedantic --no-net "$prefix/share/metainfo/org.tomq.tomq.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log" >&2; exit 1; }
grep -q "version=\"$version\"" "$prefix/share/metainfo/org.tomq.tomq.metainfo.xml" ||
  { echo "the metainfo does not list release $version" >&2; exit 1; }
# With a screenshot's address set, the metainfo stays valid.
sed 's|^  <releases>|  <screenshots>\n    <screenshot type="default">\n      <caption>The panel</caption>\n      <image>https://tomq.example.org/panel.png</image>\n    </screenshot>\n  </screenshots>\n  <releases>|' \
  "$prefix/share/metainfo/org.tomq.tomq.metainfo.xml" >"$tmp/org.tomq.tomq.metainfo.xml"
appstreamcli validate --pedantic --no-net "$tmp/org.tomq.tomq.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log" >&2; exit 1; }
for d in "$prefix"/share/icons/hicolor/*x*/apps; do
  size=$(basename "$(dirname "$d")")
  file -b "$d/tomq.png" | grep -q "PNG image data, ${size/x/ x }," ||
    { echo "$d/tomq.png is not a ${size} PNG: $(file -b "$d/tomq.png")" >&2; exit 1; }
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/tomq.svg"

[ "$("$prefix/bin/tomq" --version)" = "tomq $version" ] || { echo "tomq --version: $("$prefix/bin/tomq" --version)" >&2; exit 1; }
for prog in tomq kdw-sim; do
  zcat "$prefix/share/man/man1/$prog.1.gz" >"$tmp/$prog.1"
  grep -q "$version" "$tmp/$prog.1" || { echo "$prog.1 does not name version $version" >&2; exit 1; }
  grep -qE '^\.TH [^ ]+ 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}"' "$tmp/$prog.1" ||
    { echo "$prog.1 carries no release date: $(head -1 "$tmp/$prog.1")" >&2; exit 1; }
  bash "$here/check_man.sh" "$prefix/bin/$prog" "$tmp/$prog.1"
done
echo "install tree ok"
