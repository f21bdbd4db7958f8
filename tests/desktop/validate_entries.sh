#!/usr/bin/env bash
# The menu entries an install lays out under its prefix: both pass
# desktop-file-validate, carry the programs' Japanese names and their icons,
# and start the programs of that very folder, also when its path has to be
# quoted.   validate_entries.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1 build=$2
command -v desktop-file-validate >/dev/null || { echo "missing desktop-file-validate (scripts/setup installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {
    local prefix=$1 id=$2 program=$3 name=$4
    local file="$prefix/share/applications/$id.desktop"
    desktop-file-validate "$file"
    [ "$(sed -n 's/^Name=//p' "$file")" = "$name" ] || { echo "$file: Name is not $name" >&2; return 1; }
    [ "$(sed -n 's/^Icon=//p' "$file")" = "$id" ] || { echo "$file: Icon is not $id" >&2; return 1; }
    [ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || { echo "no icon $id.svg" >&2; return 1; }
    # The Exec line read as the format says: the string escapes first, then
    # the quoting, which is the shell's double quoting; %% is a literal %.
    local line
    line=$(sed -n 's/^Exec=//p' "$file" | sed -e 's/\\\\/\\/g' -e 's/%%/%/g')
    eval "set -- $line"
    [ "$#" -eq 1 ] && [ "$1" = "$prefix/$program" ] && [ -x "$1" ] \
        || { echo "$file: Exec does not start $prefix/$program: $line" >&2; return 1; }
}

for prefix in "$work/nupia" "$work/my \"music\" \$HOME \`x\` 100% ヌーピア"; do
    "$cmake" --install "$build" --prefix "$prefix" >/dev/null
    check "$prefix" nupia nupia "ヌーピア"
    check "$prefix" zurazado ZURAZADO "ぜぼかデータベースレポート"
done
echo "menu entries valid"
