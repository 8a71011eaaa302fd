#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up: the page has the phone
# server's ports built in, so every run needs them to itself, and nothing can leave the machine.
set -eu
if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net -- sh "$0" --inside "$@"
fi
exec unshare --net --map-root-user -- sh "$0" --inside "$@"
