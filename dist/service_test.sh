#!/usr/bin/env bash
# The system service's unit passes systemd's own check.
#   service_test.sh UNIT PROGRAM
# The unit as installed names the installed program; the check runs on a copy that
# names the one just built (systemd-analyze wants the program to exist). Skips (77),
# saying why, where systemd-analyze is missing or cannot run here.
set -uo pipefail
unit=$1 prog=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is missing (tools/deps --tests installs systemd)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed -E "s|^ExecStart=[^ ]+|ExecStart=$prog|" "$unit" >"$tmp/tomq.service"
out=$(systemd-analyze verify --man=no "$tmp/tomq.service" 2>&1)
status=$?
if [ $status -ne 0 ] && grep -qiE 'not been booted with systemd|failed to (connect|initialize|set up)|operation not permitted' <<<"$out"; then
  echo "systemd-analyze cannot check units here: $out"
  exit 77
fi
# Any message is a fault: systemd reports an unknown or malformed setting as a warning
# and goes on without it.
if [ $status -ne 0 ] || [ -n "$out" ]; then
  echo "systemd-analyze verify (status $status):" >&2
  echo "$out" >&2
  exit 1
fi
for key in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes DynamicUser=yes \
    Restart=on-failure WorkingDirectory=; do
  grep -q "^$key" "$unit" || { echo "the unit lacks $key" >&2; exit 1; }
done
grep -q "^ExecStart=[^ ]* --headless" "$unit" || { echo "the unit does not run tomq --headless" >&2; exit 1; }
# The settings (the browsers' password hash, the MQTT login) are the service's own:
# under its state directory, which belongs to its dynamic user, never in /etc where
# only root could read them. The password command writes them there, owner only.
config=$(sed -nE 's/^Environment=XDG_CONFIG_HOME=(.*)$/\1/p' "$unit")
case "$config" in
  %S/tomq) ;;
  *) echo "the service's settings are not in its state directory: XDG_CONFIG_HOME=$config" >&2; exit 1 ;;
esac
grep -q '^StateDirectory=tomq$' "$unit" || { echo "the unit lacks StateDirectory=tomq" >&2; exit 1; }
state="$tmp/state"
mkdir -m 0700 "$state"
printf 'a station password\n' |
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="${config/\%S/$state}" "$prog" --set-web-password \
  >/dev/null 2>&1 || { echo "tomq --set-web-password failed" >&2; exit 1; }
mode=$(stat -c %a "$state/tomq/TOMQ/TOMQ.conf" 2>/dev/null)
[ "$mode" = 600 ] || { echo "the service's settings file has mode '$mode', not 600" >&2; exit 1; }
echo "tomq.service: verified"
