#!/usr/bin/env python3
"""Parses every file of a Spotify Extended Streaming History folder with
json.load and counts the plays of 30 seconds or more: the time Python needs
to parse the files, for bench_spotify to compare the preview with.

    python3 bench/spotify_parse.py FOLDER
"""
import json
import os
import sys


def history_files(folder):
    found = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            if name.startswith(("Streaming_History_Audio_", "endsong_")) and name.endswith(".json"):
                found.append(os.path.join(root, name))
    return sorted(found)


def main():
    plays = 0
    for path in history_files(sys.argv[1]):
        with open(path, encoding="utf-8") as f:
            rows = json.load(f)
        plays += sum(1 for row in rows if (row.get("ms_played") or 0) >= 30000)
    print(plays)


if __name__ == "__main__":
    main()
