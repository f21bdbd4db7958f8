#!/bin/bash
# The music folder read as the owner first meets it: a tree of FLACs of real
# size (about 30 MB a track, 12 tracks an album), read with the page cache
# dropped before each run (cold) and again at once (warm), the program's
# reader against the mutagen script, interleaved. Needs root (drop_caches)
# and ffmpeg to make the tree.
#   bench/music_cold.sh build/bench/bench_music [albums=20] [runs=3] [folder]
set -eu
bench=$1 albums=${2:-20} runs=${3:-3}
root=${4:-$(mktemp -d /var/tmp/music_cold.XXXXXX)}
here=$(cd "$(dirname "$0")" && pwd)
[ -w /proc/sys/vm/drop_caches ] || { echo "needs root to drop the page cache"; exit 1; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg to make the tree"; exit 1; }
/usr/bin/python3 -c "import mutagen" 2>/dev/null || { echo "needs python3-mutagen"; exit 1; }

if [ ! -e "$root/.made" ]; then
  # One track of stereo noise (it compresses as poorly as music does), copied
  # under each album's tags.
  src=$root/source.flac
  ffmpeg -loglevel error -y -filter_complex \
    "anoisesrc=d=200:c=pink:a=0.25:seed=1[a];anoisesrc=d=200:c=pink:a=0.25:seed=2[b];[a][b]amerge=inputs=2" \
    -ar 44100 -sample_fmt s16 "$src"
  for a in $(seq "$albums"); do
    dir="$root/Artist $((a % 7))/Album $a"
    mkdir -p "$dir"
    for t in $(seq 12); do
      ffmpeg -loglevel error -y -i "$src" -c copy -map_metadata -1 \
        -metadata album="Album $a" -metadata artist="Artist $((a % 7))" \
        -metadata title="Track $t" -metadata track="$t" "$dir/$(printf %02d "$t") Track $t.flac"
    done
  done
  rm -f "$src"
  touch "$root/.made"
fi
echo "tree: $(find "$root" -name '*.flac' | wc -l) files, $(du -sh "$root" | cut -f1)"

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
declare -a rc rw mc mw
for r in $(seq "$runs"); do
  sync; echo 3 > /proc/sys/vm/drop_caches; rc+=("$(ms "$bench" --read "$root")")
  rw+=("$(ms "$bench" --read "$root")")
  sync; echo 3 > /proc/sys/vm/drop_caches; mc+=("$(ms /usr/bin/python3 "$here/music_tags_mutagen.py" "$root")")
  mw+=("$(ms /usr/bin/python3 "$here/music_tags_mutagen.py" "$root")")
done
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "min %d ms, median %d ms", v[1], v[int((NR+1)/2)]}'; }
echo "reader  cold: $(stats "${rc[@]}")   warm: $(stats "${rw[@]}")"
echo "mutagen cold: $(stats "${mc[@]}")   warm: $(stats "${mw[@]}")"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
