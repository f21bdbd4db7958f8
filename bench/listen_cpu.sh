#!/bin/bash
# The listener's CPU and memory while a player plays: mpv (with its MPRIS
# plugin, no X, no sound) loops a 200 s track at its own speed on a bus of
# this script's own for <seconds> (default 600); the listener's CPU time
# (utime + stime from /proc) over that time, its resident memory at the end
# and at its peak, and the plays it wrote (one each 200 s, heard at 100 s).
#   bench/listen_cpu.sh <nupia-listen> [seconds]
set -eu
listener=$(realpath "$1")
seconds=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill $mp $lp $bus_pid 2>/dev/null; rm -rf "$work"' EXIT
{ read -r address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$address
bash "$here/../tests/desktop/make_wav.sh" 200 "Bench Song" "Bench Artist" "Bench Album" "$work/t.wav"
"$listener" --folder "$work" 2>"$work/listen.err" &
lp=$!
sleep 1
mpv --no-config --vo=null --ao=null --script=/usr/lib/mpv-mpris/mpris.so --loop-playlist=inf "$work/t.wav" >/dev/null 2>&1 &
mp=$!
sleep 2
t0=$(awk '{print $14 + $15}' /proc/$lp/stat); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(awk '{print $14 + $15}' /proc/$lp/stat); s1=$(date +%s.%N)
tck=$(getconf CLK_TCK)
echo "cpu: $(echo "scale=4; ($t1 - $t0) / $tck * 100 / ($s1 - $s0)" | bc) % of one core ($((t1 - t0)) ticks of 1/$tck s in $(echo "$s1 - $s0" | bc) s)"
echo "resident: $(awk '/VmRSS/{print $2}' /proc/$lp/status) KiB, peak $(awk '/VmHWM/{print $2}' /proc/$lp/status) KiB"
echo "plays written: $(wc -l < "$work/NULISTEN.jsonl")"
