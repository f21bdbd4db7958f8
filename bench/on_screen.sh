#!/usr/bin/env bash
# Runs a benchmark as the owner's session runs the program: on Xvfb with
# openbox (the tests' desktop script), with a session bus, the accessibility
# bus and Qt's accessibility bridge on, as for a screen reader.
#   bench/on_screen.sh build/bench/bench_browse 100000 3 allcicyo screen
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately & launcher=$!
    status=0
    "$0/../tests/desktop/run_desktop.sh" "$@" || status=$?
    kill "$launcher" 2>/dev/null || true
    exit "$status"' "$here" "$@"
