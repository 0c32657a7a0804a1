#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a GNOME keyring whose "login" collection
# exists and is unlocked, so the credential-store tests reach a real Secret Service. The keyring
# lives in a temporary directory removed afterwards; MORVEX_KEYRING_REQUIRED=1 tells the tests that
# a missing keyring is a failure, not a reason to skip. Usage: with-keyring.sh COMMAND [ARGS...]
set -euo pipefail

keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/morvex-keyring.XXXXXX")
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run" MORVEX_KEYRING_REQUIRED=1
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# shellcheck disable=SC2016 # expanded by the inner shell
dbus-run-session -- bash -c '
  # The password must not be empty: with an empty one the daemon wants a prompt to create "login".
  printf %s morvex-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  probe=(service com.morvex.app.probe account probe)
  if ! { printf probe | secret-tool store --label=probe "${probe[@]}" &&
         [[ $(secret-tool lookup "${probe[@]}") == probe ]] && secret-tool clear "${probe[@]}"; }; then
    echo "with-keyring: the keyring does not store and give back secrets" >&2
  fi
  exec "$@"' with-keyring "$@"
