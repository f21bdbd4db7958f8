#!/usr/bin/python3
"""Reads the tags of every audio file below a folder with mutagen, as the
music folder benchmark's yardstick: album, album artist, artist, title,
track and disc of each file, grouped by album.

    bench/music_tags_mutagen.py FOLDER
"""
import os
import sys

import mutagen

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


def main(root):
    files = 0
    albums = set()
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
    print(files, len(albums))


if __name__ == "__main__":
    main(sys.argv[1])
