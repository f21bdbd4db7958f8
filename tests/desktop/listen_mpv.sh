#!/bin/bash
# The listener against the real mpv (with its MPRIS plugin) and playerctl on a
# bus of the test's own, no X: a 48 s track played at 4 times its speed,
# paused, sought and repeated; the journal must hold exactly the plays the
# rule gives (half of 48 s = 24 s of the track heard = 6 s at that speed).
#   listen_mpv.sh <nupia-listen>
set -u
listener=$1
here=$(cd "$(dirname "$0")" && pwd)
plugin=
for p in /usr/lib/mpv-mpris/mpris.so /etc/mpv/scripts/mpris.so /usr/lib/x86_64-linux-gnu/mpv/scripts/mpris.so; do
  [ -e "$p" ] && plugin=$p && break
done
for tool in mpv playerctl dbus-daemon dbus-send; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done
[ -n "$plugin" ] || { echo "FAIL: the mpv-mpris plugin is not installed"; exit 1; }

work=$(mktemp -d)
bus_pid= listen_pid= mpv_pid=
finish() {
  [ -n "$mpv_pid" ] && kill $mpv_pid 2>/dev/null
  [ -n "$listen_pid" ] && kill $listen_pid 2>/dev/null
  [ -n "$bus_pid" ] && kill $bus_pid 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

{ read -r address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$address
bash "$here/make_wav.sh" 48 "Song B" "Artist B" "Album B" "$work/b.wav"
journal=$work/NULISTEN.jsonl

"$listener" --folder "$work" 2>"$work/listen.err" &
listen_pid=$!
fail() { echo "FAIL: $*"; echo "--- journal"; cat "$journal" 2>/dev/null; echo "--- listener"; cat "$work/listen.err"; exit 1; }
plays() { [ -f "$journal" ] && grep -c '"track_name":"Song B"' "$journal" || echo 0; }
expect() { local n; n=$(plays); [ "$n" = "$1" ] || fail "$2: $n plays in the journal, $1 expected"; echo "ok: $2 ($1)"; }
# Waits until mpv's player is on the bus and answers.
wait_player() {
  for _ in $(seq 100); do
    [ "$(playerctl -p mpv metadata title 2>/dev/null)" = "Song B" ] && return 0
    sleep 0.1
  done
  fail "mpv did not show on the bus with its track"
}
start_mpv() {
  mpv --no-config --vo=null --ao=null --script="$plugin" --speed=4 "$@" "$work/b.wav" >"$work/mpv.log" 2>&1 &
  mpv_pid=$!
  wait_player
}

# A second listener on the same bus ends at once. The first must own its name
# before the second starts, or the second may win it and the first end.
owned=
for _ in $(seq 100); do
  dbus-send --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.nupia.Listen 2>/dev/null | grep -q "boolean true" && owned=1 && break
  sleep 0.1
done
[ -n "$owned" ] || fail "the listener did not take its name on the bus"
timeout 10 "$listener" --folder "$work" 2>/dev/null || fail "a second listener did not end at once"
echo "ok: a second listener ends at once"

# Paused in the middle: 12 s + 18 s of the track heard, one play.
start_mpv --pause --keep-open=yes
playerctl -p mpv play; sleep 3
playerctl -p mpv pause; sleep 4
expect 0 "12 s heard, then paused"
playerctl -p mpv play; sleep 4.5
playerctl -p mpv pause
sleep 0.5
expect 1 "a pause keeps what was heard"

# From the start again (a new play), 6 s heard, then a jump to 40 s: the
# 34 s skipped are not heard, the track ends at 14 s heard.
playerctl -p mpv position 0
playerctl -p mpv play; sleep 1.5
playerctl -p mpv position 40; sleep 4
expect 1 "a seek forward is not heard"
kill $mpv_pid; wait $mpv_pid 2>/dev/null; mpv_pid=
sleep 0.5
expect 1 "the player gone"

# Repeat-one: 12 s a round, heard at 6 s and 18 s.
start_mpv --loop-file=inf
sleep 20
kill $mpv_pid; wait $mpv_pid 2>/dev/null; mpv_pid=
sleep 0.5
expect 3 "repeat-one counts each round"

grep -q '"media_player":"mpv"' "$journal" || fail "the player's name is missing"
grep -q '"duration_ms":48000' "$journal" || fail "the track's length is missing"
grep -q '"artist_name":"Artist B"' "$journal" || fail "the artist is missing"
grep -q '"origin_url":"file://' "$journal" || fail "the file's path is missing"
[ "$(stat -c %a "$journal")" = 600 ] || fail "the journal is not the owner's only"

# The bus going away ends the listener cleanly.
kill $bus_pid; bus_pid=
for _ in $(seq 50); do kill -0 $listen_pid 2>/dev/null || break; sleep 0.1; done
kill -0 $listen_pid 2>/dev/null && fail "the listener outlived its bus"
wait $listen_pid; rc=$?; listen_pid=
[ $rc = 0 ] || fail "the listener ended with $rc when its bus went"
echo "ok: the listener ends with its bus"
