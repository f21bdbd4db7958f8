#!/usr/bin/python3
"""Reads the tags of every audio file below a folder with mutagen, as the
music folder benchmark's yardstick: album, album artist, artist, title,
track and disc of each file, grouped by album, and the bytes of the pictures
in the tags (the front cover first, else the first), as the program's read
looks at them to choose an album's cover.

    bench/music_tags_mutagen.py FOLDER
"""
import base64
import os
import sys

import mutagen
from mutagen.flac import Picture

AUDIO = {".flac", ".mp3", ".m4a", ".mp4", ".ogg", ".oga", ".opus", ".wv", ".ape",
         ".wma", ".asf", ".aif", ".aiff", ".aifc", ".wav"}
KEYS = ("album", "albumartist", "artist", "title", "tracknumber", "discnumber")


def first(tags, key):
    try:
        value = tags.get(key)
    except (KeyError, ValueError):
        return None
    if isinstance(value, list):
        return str(value[0]) if value else None
    return None if value is None else str(value)


def pictures(audio):
    """(type, bytes) of each picture of the file's tags, in their order."""
    tags = audio.tags
    inner = getattr(tags, "_EasyID3__id3", None) or getattr(tags, "_EasyMP4Tags__mp4", None) or tags
    if hasattr(audio, "pictures"):  # FLAC
        return [(p.type, p.data) for p in audio.pictures]
    if inner is None:
        return []
    if hasattr(inner, "getall"):  # ID3 (MP3, AIFF, WAV)
        return [(f.type, f.data) for f in inner.getall("APIC")]
    found = []
    try:
        if "covr" in inner:  # MP4: no types
            found = [(3, bytes(c)) for c in inner["covr"]]
        elif "metadata_block_picture" in inner:  # Ogg
            for b64 in inner["metadata_block_picture"]:
                p = Picture(base64.b64decode(b64))
                found.append((p.type, p.data))
        elif "WM/Picture" in inner:  # ASF: type, size, then the mime and description
            for a in inner["WM/Picture"]:
                v = a.value
                found.append((v[0], v))
        else:  # APE, WavPack
            for key in inner.keys():
                if key.lower().startswith("cover art"):
                    value = inner[key].value
                    found.append((3 if key.lower() == "cover art (front)" else 0, value[value.find(b"\0") + 1:]))
    except (KeyError, ValueError, TypeError):
        pass
    return found


def cover(audio):
    found = pictures(audio)
    for kind, data in found:
        if kind == 3:
            return data
    return found[0][1] if found else None


def main(root):
    files = 0
    albums = set()
    covered = 0
    for folder, _, names in os.walk(root):
        for name in names:
            if os.path.splitext(name)[1].lower() not in AUDIO:
                continue
            try:
                audio = mutagen.File(os.path.join(folder, name), easy=True)
            except mutagen.MutagenError:
                continue
            if audio is None:
                continue
            files += 1
            tags = audio.tags or {}
            values = [first(tags, k) for k in KEYS]
            albums.add((values[0], values[1] or values[2]))
            if cover(audio):
                covered += 1
    print(files, len(albums), covered)


if __name__ == "__main__":
    main(sys.argv[1])
