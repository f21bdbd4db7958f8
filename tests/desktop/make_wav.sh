#!/bin/bash
# A WAV of $1 seconds of silence (8 kHz, 8-bit mono) with title, artist and album.
secs=$1 title=$2 artist=$3 album=$4 out=$5
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
info() { local n=$((${#2} + 1)); printf '%s' "$1"; le32 $(( n + n % 2 )); printf '%s\0' "$2"; [ $((n % 2)) = 1 ] && printf '\0'; }
tmp=$(mktemp); { printf INFO; info INAM "$title"; info IART "$artist"; info IPRD "$album"; } > "$tmp"
listsize=$(stat -c %s "$tmp"); data=$((secs * 8000))
{
  printf RIFF; le32 $((4 + 8 + 16 + 8 + listsize + 8 + data)); printf WAVE
  printf 'fmt '; le32 16; printf '\x01\x00\x01\x00'; le32 8000; le32 8000; printf '\x01\x00\x08\x00'
  printf LIST; le32 $listsize; cat "$tmp"
  printf data; le32 $data; head -c $data /dev/zero | tr '\0' '\200'
} > "$out"
rm -f "$tmp"
