#!/bin/sh
# Runs a test on this private session bus with a Secret Service of its own: gnome-keyring, its
# keyrings in a fresh folder, its login keyring made and unlocked with a known password.
set -eu
home=$(mktemp -d)
trap 'kill "$keyring_pid" 2>/dev/null; rm -rf "$home"' EXIT
# No display: a keyring prompt must fail at once rather than wait for someone at a screen.
unset DISPLAY WAYLAND_DISPLAY
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
printf 'test-keyring-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/keyring.env" 2>"$home/keyring.err" &
keyring_pid=$!
# Ready once it owns the Secret Service's name on the bus.
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done
"$@"
