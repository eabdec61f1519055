# Sourced first by the tests that talk over D-Bus (accessibility, notifications): runs
# the sourcing script again, with its arguments, in a private D-Bus session and with a
# runtime folder of its own. The accessibility bus's socket lives in that folder;
# without one, every session of the user shares ~/.cache/at-spi/bus. x11_session.sh
# removes the folder when the script ends.
if [ -z "${TOMQ_PRIVATE_DBUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: no dbus-run-session (tools/deps)"; exit 77; }
  TOMQ_PRIVATE_DBUS=1 XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tomq-run-XXXXXX") \
    exec dbus-run-session -- bash "$0" "$@"
fi
