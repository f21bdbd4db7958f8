#!/usr/bin/env bash
# Makes the README's pictures again after a change: installs the built
# programs into a program folder of its own under /tmp (never the owner's),
# fills it with a small sample collection and covers, drives the program on a
# virtual X server (Xvfb with openbox, as tests/desktop/run_desktop.sh does)
# with xdotool, and writes the pictures into docs/pictures/.
#
#   scripts/screenshots.sh [build folder]      (default: build)
#
# A step whose window cannot be reached (the ライブラリ window on a build
# without it) is skipped with a message; the other pictures are still made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pictures="$root/docs/pictures"
font=/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf
# Debian's ImageMagick, whatever else PATH holds under the same name.
magick=/usr/bin/convert
[ -x "$magick" ] || magick=convert

for tool in Xvfb openbox xdotool xprop import sqlite3 pdftoppm "$magick"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
done

# A fresh folder each run: no database of anyone's is ever opened or replaced.
export NUPIA_HOME
NUPIA_HOME=$(mktemp -d /tmp/nupia-screenshots-XXXXXX)
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work" "$NUPIA_HOME"
}
trap cleanup EXIT

echo "building and installing into $NUPIA_HOME"
cmake --build "$build" -j2 --target nupia ZURAZADO nupia-listen nupia-mkdb >/dev/null
cmake --install "$build" --prefix "$NUPIA_HOME" >/dev/null
db="$NUPIA_HOME/NUDATA.mdb"

# --- The sample collection (no password: the install's empty database) -------
sqlite3 "$db" <<'SQL'
BEGIN;
INSERT INTO 音楽コレクション (タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, リリース日, 収録メディア, 収録曲数, 購入日, 購入価格, 備考) VALUES
 ('青い夜明け',       'ｱｵｿﾞﾗ ｶﾞｸﾀﾞﾝ', '青空楽団',       'ポップ',     '星見レコード', '1982/05/21', 'CD', 4, '2019/04/01', 2800, '帯付き'),
 ('港町ワルツ',       'ﾐﾅﾄ ﾕｷ',       '港ゆき',         '歌謡曲',     'かもめ音盤',   '1979/11/01', 'LP', 4, '2020/02/14', 1500, NULL),
 ('Midnight Rails',   'ﾅｲﾄ ﾄﾚｲﾝｽﾞ',   'Night Trains',   'ジャズ',     'Blue Field',   '1961/03/10', 'LP', 4, '2018/08/30', 3200, '再発盤'),
 ('夏の終わりに',     'ﾋﾀﾞﾏﾘ',        'ひだまり',       'ポップ',     '星見レコード', '1985/08/01', 'CD', 4, '2021/07/07', 2500, NULL),
 ('Glass Garden',     'ｸﾞﾗｽ ｶﾞｰﾃﾞﾝ',  'Glass Garden',   'ロック',     'Northern',     '1994/10/12', 'CD', 4, '2017/12/24', 2200, NULL),
 ('雨音のソナタ',     'ｼﾗｶﾊﾞ ｼｼﾞｭｳｿｳﾀﾞﾝ', '白樺四重奏団', 'クラシック', '森の音',       '2003/06/18', 'CD', 4, '2022/05/05', 3000, NULL),
 ('都会の灯',         'ﾀｶﾐ ｼﾞｭﾝ',     '高見じゅん',     'シティポップ', 'かもめ音盤', '1983/04/25', 'LP', 4, '2023/01/15', 4500, '初回盤'),
 ('Sunset Boulevard', 'ｻﾝｾｯﾄ ｸﾗﾌﾞ',   'Sunset Club',    'ソウル',     'Golden Hour',  '1976/09/09', 'LP', 4, '2016/06/01', 2000, NULL),
 ('風の通り道',       'ﾐﾄﾞﾘﾉ ｵｶ',     '緑の丘',         'フォーク',   '野の花',       '1974/02/20', 'LP', 4, '2019/10/10', 1800, NULL),
 ('Electric Dreams',  'ﾈｵﾝ ｳｪｲﾌﾞ',    'Neon Wave',      'テクノ',     'Circuit',      '1988/07/07', 'CD', 4, '2020/11/11', 2400, NULL),
 ('さくら通り',       'ﾊﾙｶｾﾞ',        '春風',           'ポップ',     '星見レコード', '1990/03/21', 'CD', 4, '2024/03/21', 2600, NULL),
 ('Deep Blue',        'ｵｰｼｬﾝ ﾄﾘｵ',    'Ocean Trio',     'ジャズ',     'Blue Field',   '1959/12/01', 'LP', 4, '2018/02/02', 3500, NULL),
 ('星降る丘で',       'ｱｵｿﾞﾗ ｶﾞｸﾀﾞﾝ', '青空楽団',       'ポップ',     '星見レコード', '1984/12/05', 'CD', 4, '2019/04/01', 2800, NULL),
 ('Northern Lights',  'ﾌﾛｽﾄ',         'Frost',          'ロック',     'Northern',     '1997/01/30', 'CD', 4, '2021/01/30', 2300, NULL),
 ('月夜の舟',         'ﾐﾅﾄ ﾕｷ',       '港ゆき',         '歌謡曲',     'かもめ音盤',   '1981/09/15', 'LP', 4, '2020/02/14', 1500, NULL),
 ('未完の地図',       'ﾀﾋﾞﾋﾞﾄ',       '旅人',           'フォーク',   '野の花',       '1977/05/05', 'カセット', 4, '2025/06/01', 1200, 'ジャケットなし');
INSERT INTO 収録曲 (アルバムID, 曲順, 収録曲)
 SELECT a.アルバムID, n.i, a.タイトル || ' ' || n.i FROM 音楽コレクション AS a,
        (SELECT 1 AS i UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) AS n;
-- Listening dates: each album a few times a year, on days spread out by its ID.
WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 40)
INSERT INTO 視聴日 (日付, アルバムID, 日付ID, メモ)
 SELECT date('2024-01-03', '+' || ((a.アルバムID * 37 + k.i * 23) % 1070) || ' days'), a.アルバムID,
        strftime('%Y', date('2024-01-03', '+' || ((a.アルバムID * 37 + k.i * 23) % 1070) || ' days')),
        CASE WHEN k.i % 9 = 0 THEN '夜に通しで' WHEN k.i % 7 = 0 THEN 'レコードで' END
 FROM 音楽コレクション AS a, k WHERE k.i < 6 + (a.アルバムID * 5) % 30;
INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計)
 SELECT アルバムID, 日付ID, count(*) FROM 視聴日 GROUP BY アルバムID, 日付ID
 UNION ALL SELECT アルバムID, '総合', count(*) FROM 視聴日 GROUP BY アルバムID;
COMMIT;
SQL

# --- Covers: pictures made here, stored as the program stores them -----------
covers="$NUPIA_HOME/NUDATA-covers.mdb"
sqlite3 "$covers" <<'SQL'
CREATE TABLE ジャケット (アルバムID INTEGER PRIMARY KEY, 画像 BLOB NOT NULL, 縮小画像 BLOB NOT NULL,
  幅 INTEGER NOT NULL, 高さ INTEGER NOT NULL, 出どころ TEXT NOT NULL, 手動 INTEGER NOT NULL DEFAULT 0,
  更新日時 TEXT NOT NULL);
PRAGMA user_version = 1;
SQL
colours=("#1d3557-#a8dadc" "#6d2e46-#f4a261" "#0b132b-#5bc0be" "#e76f51-#f4e285" "#2b2d42-#8d99ae"
         "#386641-#a7c957" "#14213d-#fca311" "#9d0208-#ffba08" "#606c38-#dda15e" "#3a0ca3-#f72585"
         "#ffafcc-#bde0fe" "#03045e-#00b4d8" "#22223b-#c9ada7" "#001219-#94d2bd" "#10002b-#e0aaff")
ids=$(sqlite3 "$db" "SELECT アルバムID FROM 音楽コレクション WHERE アルバムID <= 15 ORDER BY アルバムID")
for id in $ids; do
    title=$(sqlite3 "$db" "SELECT タイトル FROM 音楽コレクション WHERE アルバムID = $id")
    artist=$(sqlite3 "$db" "SELECT アーティスト名 FROM 音楽コレクション WHERE アルバムID = $id")
    "$magick" -size 600x600 "gradient:${colours[$((id - 1))]}" -font "$font" -fill white \
        -gravity north -pointsize 54 -annotate +0+150 "$title" \
        -gravity south -pointsize 34 -annotate +0+70 "$artist" -quality 88 "$work/$id.jpg"
    "$magick" "$work/$id.jpg" -resize 256x256 -quality 85 "$work/$id-thumb.jpg"
    sqlite3 "$covers" "INSERT INTO ジャケット VALUES ($id, readfile('$work/$id.jpg'), readfile('$work/$id-thumb.jpg'),
        600, 600, 'フォルダー: cover.jpg', 0, '$(date '+%F %T')')"
done

# --- A music folder for the import's preview ---------------------------------
music="$work/Music"
while IFS='|' read -r folder artist album tracks; do
    mkdir -p "$music/$folder"
    for n in $(seq "$tracks"); do
        "$root/tests/desktop/make_wav.sh" 1 "$album $n" "$artist" "$album" "$music/$folder/0$n.wav"
    done
    "$magick" -size 500x500 gradient:"#264653-#e9c46a" "$music/$folder/cover.jpg"
done <<'LIST'
a|Shiokaze Band|Seaside Radio|3
b|Paper Moon|Silver Screen|5
c|Hidamari|Winter Sun|4
d|Aozora Gakudan|Blue Dawn (Live)|6
LIST

# --- The desktop -------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1440x960x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
export QT_QPA_PLATFORM=xcb HOME="$work" LANG=C.UTF-8 LC_ALL=C.UTF-8

window() { # title [seconds]: the id of the visible window of that title, once there is one
    local i
    for i in $(seq $((${2:-20} * 5))); do
        xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 && return 0
        sleep 0.2
    done
    return 1
}

geometry() { # window-id: its client area on the screen as ABS_X ABS_Y WIDTH HEIGHT
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}'
}

shoot() { # window-id name: the window with its frame, cut out of the whole screen
    local id=$1 name=$2 x y w h left right top bottom
    sleep 1.5 # let it paint
    read -r x y w h < <(geometry "$id")
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    import -window root -crop "$((w + ${left:-0} + ${right:-0}))x$((h + ${top:-0} + ${bottom:-0}))+$((x - ${left:-0}))+$((y - ${top:-0}))" \
        +repage "$pictures/$name.png"
    echo "picture: docs/pictures/$name.png"
}

# Clicks a point given in twips of a window's controls (96 dots an inch, 15
# twips a dot), below its menu bar of `bar` dots.
click_twips() { # window-id x y [bar]
    xdotool mousemove --window "$1" $(($2 / 15)) $(($3 / 15 + ${4:-0})) click 1
}

mkdir -p "$pictures"
"$NUPIA_HOME/nupia" >"$work/nupia.log" 2>&1 &
pids+=($!)
main=$(window 'ヌーピア' 30) || {
    echo "the main menu did not show; windows on screen:" >&2
    for w in $(xdotool search --onlyvisible --name '.'); do xdotool getwindowname "$w" >&2; done
    cat "$work/nupia.log" >&2
    exit 1
}
xdotool windowmove "$main" 20 40

# 全ての視聴日 (the main menu's button at 120, 1440, 1932 x 252 twips of its
# 4932 x 2532 below the menu bar)
read -r _ _ _ height < <(geometry "$main")
bar=$((height - 2532 / 15))
click_twips "$main" 1086 1566 "$bar"
if dates=$(window '全ての視聴日'); then
    xdotool windowmove "$dates" 20 40
    shoot "$dates" all-dates
    xdotool key --window "$dates" alt+F4 2>/dev/null || true
else
    echo "skipped 全ての視聴日: the window did not show" >&2
fi

# The import's preview of a music folder: 取り込み from the menu bar, the
# folder typed into the file box, プレビュー.
xdotool windowactivate --sync "$main"
xdotool key --window "$main" alt+i
sleep 0.5
xdotool key Return
if import=$(window '取り込み'); then
    xdotool windowmove "$import" 20 40
    sleep 0.5
    click_twips "$import" 3400 270
    xdotool key ctrl+a
    xdotool type --delay 5 "$music"
    click_twips "$import" 8430 270
    sleep 4
    # The preview's page of albums (the second tab, under the summary line).
    xdotool mousemove --window "$import" 88 125 click 1
    shoot "$import" import-preview
else
    echo "skipped the import's preview: 取り込み did not open" >&2
fi

# ライブラリ: from the menu bar's 表示 menu, where the program has it.
xdotool windowactivate --sync "$main"
xdotool key --window "$main" alt+v
sleep 0.5
xdotool key l
if library=$(window 'ライブラリ' 8); then
    xdotool windowmove "$library" 20 40
    sleep 2
    shoot "$library" library
else
    xdotool key Escape
    echo "skipped ライブラリ: the main menu's menu bar has no 表示 → ライブラリ entry in this build" >&2
fi

# A printed page: the report program's ジャケット一覧 saved as PDF, its first
# page rendered. ジャケット一覧 is the third line of the report list, and PDF保存
# the third button under its choices (並べ替え, 降順, 検索).
"$NUPIA_HOME/ZURAZADO" >"$work/zurazado.log" 2>&1 &
pids+=($!)
if report=$(window 'ぜぼかデータベースレポート' 30); then
    xdotool windowmove "$report" 20 40
    xdotool windowactivate --sync "$report"
    xdotool mousemove --window "$report" 60 44 click 1
    sleep 3
    shoot "$report" report-window
    xdotool mousemove --window "$report" 140 292 click 1
    pdf="$work/sheet.pdf"
    if dialog=$(window 'PDF保存' 10); then
        sleep 1
        xdotool key ctrl+a
        xdotool type --delay 5 "$pdf"
        xdotool key Return
        for _ in $(seq 100); do [ -s "$pdf" ] && break; sleep 0.2; done
        xdotool key Return # 「PDFを保存しました。」
    fi
    if [ -s "$pdf" ]; then
        pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$pdf" "$pictures/cover-sheet"
        echo "picture: docs/pictures/cover-sheet.png"
    else
        echo "skipped the printed page: the PDF was not saved" >&2
    fi
else
    echo "skipped the printed page: the report program did not show" >&2
    cat "$work/zurazado.log" >&2
fi
