#!/usr/bin/env bash
# The first open of 全ての視聴日 and 音楽コレクション登録 in a fresh program, and
# start-up from the process's start, as the owner meets them: each run a new
# process on the session's X server (DISPLAY, with a window manager), program
# and engine interleaved so both see the same load; min and median, with the
# load average at the start and the end of each series.
#   DISPLAY=:16 bench/first_open.sh build [albums] [runs] [folder for the program]
set -euo pipefail
build=${1:-build}
albums=${2:-100000}
runs=${3:-5}
folder=${4:-/tmp/nupia-bench-program}
b="$build/bench/bench_first_open"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
password=bench

series() { # kind file
    local kind=$1 file=$2
    echo "load $kind start $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out"
    for _ in $(seq "$runs"); do
        for window in allcicyo write; do
            "$b" engine "$window" "$file" "$password" | sed "s/^/$kind engine $window /" >>"$out"
            "$b" window "$window" "$file" "$password" | sed "s/^/$kind program $window /" >>"$out"
        done
    done
    echo "load $kind end $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out"
}

for order in byday byalbum; do
    file=$("$b" generate "$albums" "$order" "$password" | tail -n1)
    series "$order" "$file"
done

# Start-up: the program in a folder of its own with a plain copy of the
# collection (no prompt), its backup folder emptied before each run so that
# every start copies and syncs the file.
plain=$("$b" generate "$albums" byday "" | tail -n1)
mkdir -p "$folder"
[ -e "$folder/NUDATA.mdb" ] || cp "$plain" "$folder/NUDATA.mdb"
cp "$build/src/nupia" "$folder/nupia"
echo "load startup start $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out"
for _ in $(seq "$runs"); do
    rm -f "$folder/copy.mdb"
    t0=$(date +%s%N)
    "$b" copyopen "$folder/NUDATA.mdb" "$folder/copy.mdb" ""
    t1=$(date +%s%N)
    echo "startup engine copyopen $(( (t1 - t0) / 1000 ))e-3" >>"$out"
    rm -rf "$folder/Back Up"
    "$b" startup "$folder" | sed "s/^/startup program /" >>"$out"
done
rm -f "$folder/copy.mdb"
echo "load startup end $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out"

python3 - "$out" <<'PY'
import sys, statistics, collections
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    p = line.split()
    if p[0] == 'load':
        print(' '.join(p)); continue
    if "(" in line:
        print(line.rstrip())
        continue
    try:
        rows[' '.join(p[:-1])].append(float(p[-1]))
    except ValueError:
        print(line.rstrip())
for k, v in rows.items():
    print(f"| {k} | {min(v):.1f} | {statistics.median(v):.1f} | n={len(v)} |")
PY
