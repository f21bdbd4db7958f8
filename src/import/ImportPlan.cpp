/*
 * Turns an import file already read into a Plan of rows to insert and a Preview of counts for the
 * window, reading the database but writing nothing. makePlan copies the input's counts and hands
 * over by kind. A collection list has its cells checked and keeps only albums the collection does
 * not already match. The own export has its album IDs kept or remapped. A history has each listen
 * group resolved to an album and its listens gathered into dates per album and day. Throughout, an
 * AlbumRef above zero is an existing album ID, below zero -(i+1) is plan.newAlbums[i], and zero is
 * no album.
 */
#include "import/ImportPlan.h"

#include "db/TypedPrice.h"

#include "db/Database.h"
#include "import/Links.h"
#include "import/Matching.h"
#include "import/TrackIndex.h"

#include <QDate>
#include <algorithm>
#include <sqlcipher/sqlite3.h>

namespace nupia::import {

namespace {

// A cell longer than this refuses its whole row rather than being cut.
constexpr int LongestValue = 65535; // the longest text the album window's fields take

// The list's position is the album field's index, so its order and count follow albumFields
// (TrackCountField 7, PriceField 9). Within a field, the first name found in the header wins.
const QList<QStringList>& fieldNames()
{
    // Per album field, the column names that fill it, compared as match keys.
    static const QList<QStringList> names = {
        {QStringLiteral("タイトル"), QStringLiteral("title"), QStringLiteral("album"), QStringLiteral("album title"),
         QStringLiteral("アルバム"), QStringLiteral("アルバム名")},
        {QStringLiteral("ｱｰﾃｨｽﾄﾒｲ"), QStringLiteral("読み"), QStringLiteral("artist reading"), QStringLiteral("sort artist")},
        {QStringLiteral("アーティスト名"), QStringLiteral("artist"), QStringLiteral("アーティスト"), QStringLiteral("album artist")},
        {QStringLiteral("ジャンル"), QStringLiteral("genre"), QStringLiteral("style")},
        {QStringLiteral("レーベル"), QStringLiteral("label")},
        {QStringLiteral("リリース日"), QStringLiteral("released"), QStringLiteral("release date"), QStringLiteral("year"),
         QStringLiteral("発売日")},
        {QStringLiteral("収録メディア"), QStringLiteral("format"), QStringLiteral("media"), QStringLiteral("medium"),
         QStringLiteral("メディア")},
        {QStringLiteral("収録曲数"), QStringLiteral("tracks"), QStringLiteral("track count"), QStringLiteral("曲数")},
        {QStringLiteral("購入日"), QStringLiteral("date added"), QStringLiteral("purchase date")},
        {QStringLiteral("購入価格"), QStringLiteral("price"), QStringLiteral("purchase price"), QStringLiteral("価格")},
        {QStringLiteral("備考"), QStringLiteral("collection notes"), QStringLiteral("notes"), QStringLiteral("メモ"),
         QStringLiteral("comment")},
    };
    return names;
}

// Every refusal is counted, but only the first RefusalsKept are kept, each with an empty `where`
// since they come from the file chosen.
void refuse(Preview& p, qint64 line, const QString& reason)
{
    ++p.refused;
    if (p.refusals.size() < RefusalsKept)
        p.refusals.append({{}, line, reason});
}

} // namespace

namespace {

// Four UTF-16 units of a text from `from` on, packed so that the numbers
// order as the units do (0 past the end, as a shorter text orders first).
quint64 units(const QString& text, qsizetype from)
{
    quint64 v = 0;
    // Each unit takes 16 bits, the first the highest. For example, "AB" from 0 gives
    // 0x0041004200000000, which sorts below "ABC" because the missing units are zero.
    for (qsizetype i = from; i < from + 4; ++i)
        v = (v << 16) | (i < text.size() ? text[i].unicode() : 0u);
    return v;
}

// The collection's title and artist of an album, kept from the one read of
// the albums for the preview's tables (the texts are shared with the read,
// not copied), with the first eight units of the title to sort by, taken
// while the title is at hand.
struct AlbumName {
    // The album ID; readAlbums leaves the vector ascending by it, which nameOf and albumDatesOf
    // rely on.
    qint64 id;
    QString title, artist;
    // units(title, 0) and units(title, 4): the first eight UTF-16 units of the title, so most
    // comparisons never touch the text.
    quint64 order1, order2;
};

// One pass over every album fills the index, plus the prints and names when asked. Progress is
// stepped every 8192 rows with a total of 0, since the count is not known ahead.
void readAlbums(db::Database& file, AlbumIndex& index, const Progress& progress, std::vector<AlbumName>* names,
                AlbumPrints* prints)
{
    db::Statement st(file.handle(),
                     QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ FROM 音楽コレクション"));
    qint64 n = 0;
    while (st.step()) {
        const qint64 id = st.value(0).toLongLong();
        if (prints)
            prints->emplace_back(id, albumPrint(st.handle()));
        const QString title = st.value(1).toString(), artist = st.value(2).toString();
        index.add(id, title, artist, st.value(3).toString());
        if (names)
            names->push_back({id, title, artist, units(title, 0), units(title, 4)});
        if (++n % 8192 == 0)
            progress.step(n, 0);
    }
    const auto byId = [](const AlbumName& a, const AlbumName& b) { return a.id < b.id; };
    // The rows usually come ordered already, so the sort is skipped when it is not needed.
    if (names && !std::is_sorted(names->cbegin(), names->cend(), byId))
        std::sort(names->begin(), names->end(), byId);
    if (prints && !std::is_sorted(prints->cbegin(), prints->cend()))
        std::sort(prints->begin(), prints->end());
}

// A binary search, so `names` must be sorted by ID; returns null for an ID the collection lacks.
const AlbumName* nameOf(const std::vector<AlbumName>& names, qint64 id)
{
    const auto it = std::lower_bound(names.cbegin(), names.cend(), id,
                                     [](const AlbumName& a, qint64 v) { return a.id < v; });
    return it != names.cend() && it->id == id ? &*it : nullptr;
}

} // namespace

// Hashes the title, artist and reading of the statement's current row, each chained on the last.
// The column type is mixed into the seed, so a NULL and an empty text, both zero bytes, still give
// different prints.
quint64 albumPrint(sqlite3_stmt* st)
{
    quint64 print = 0x9E3779B97F4A7C15ull;
    // Column 0, the ID, is left out, so the print depends only on the three names.
    for (int c = 1; c <= 3; ++c) {
        const int type = sqlite3_column_type(st, c);
        const void* text = sqlite3_column_text(st, c);
        const int size = sqlite3_column_bytes(st, c);
        print = quint64(qHashBits(text, size_t(size), size_t(print ^ quint64(type) * 0xBF58476D1CE4E5B9ull)));
    }
    return print;
}

// readAlbums without the names, for callers that need only the index and prints.
void indexAlbums(db::Database& file, AlbumIndex& index, const Progress& progress, AlbumPrints* prints)
{
    readAlbums(file, index, progress, nullptr, prints);
}

namespace {

void planCollection(const ImportInput& in, db::Database& file, const Options& options, Plan& plan,
                    const Progress& progress)
{
    AlbumIndex index;
    indexAlbums(file, index, progress, &plan.albums);
    // A mapping from the options is used only when it has one entry per field; otherwise the
    // header picks the columns, with -1 for a field it lacks.
    const QList<int> mapping = options.mapping.size() == albumFields().size() ? options.mapping : autoMapping(in.header);
    Preview& p = plan.preview;
    for (qsizetype r = 0; r < in.rows.size(); ++r) {
        if ((r + 1) % 8192 == 0)
            progress.step(r + 1, in.rows.size());
        // Slot 0 holds a null ID, so field f sits at f + 1: album[1] is the title and album[3] the
        // artist name.
        QVariantList album{QVariant()};
        QString problem;
        // The loop stops at the first problem, leaving the row short, but such a row is refused
        // below and never used.
        for (int f = 0; f < albumFields().size() && problem.isEmpty(); ++f) {
            const QStringView cell = in.rows.cell(r, mapping.value(f, -1));
            if (cell.size() > LongestValue) {
                problem = QStringLiteral("%1が長すぎます（%2文字、%3文字まで）。")
                              .arg(albumFields()[f]).arg(cell.size()).arg(LongestValue);
            } else if (cell.isEmpty()) {
                album.append(QVariant());
            } else if (f == PriceField) {
                // On failure 0 is appended only to keep the slots aligned; the row is refused
                // anyway.
                const std::optional<qint64> price = db::readTypedPrice(cell.toString());
                if (!price)
                    problem = QStringLiteral("%1「%2」が金額ではありません。").arg(albumFields()[f], cutForScreen(cell, 40));
                album.append(price.value_or(0));
            } else if (f == TrackCountField) {
                bool ok = false;
                // Only spaces around the number are allowed: " 12 " gives 12, while "12曲" refuses
                // the row.
                const qint64 v = cell.trimmed().toLongLong(&ok);
                if (!ok)
                    problem = QStringLiteral("%1「%2」が整数ではありません。").arg(albumFields()[f], cutForScreen(cell, 40));
                album.append(v);
            } else {
                album.append(cell.toString());
            }
        }
        // A row needs a title or an artist name to be matched or shown.
        if (problem.isEmpty() && album[1].isNull() && album[3].isNull())
            problem = QStringLiteral("タイトルもアーティスト名も空です。");
        if (!problem.isEmpty()) {
            refuse(p, in.rows.line(r), problem);
            continue;
        }
        // Any result other than None counts as present, an ambiguous match included, so such a row
        // is not added.
        if (index.match(album[3].toString(), album[1].toString()).kind != AlbumIndex::Found::None) {
            ++p.albumsPresent;
            continue;
        }
        ++p.albumsNew;
        plan.newAlbums.push_back(std::move(album));
    }
}

// The export's IDs are kept only when all four tables of the file are empty. Otherwise every album
// is added as new, and the rows that point at it are rewritten to its negative ref.
void planOwnExport(const ImportInput& in, db::Database& file, Plan& plan)
{
    plan.keepIds = true;
    // A single row in any of the four tables turns keepIds off.
    for (const char* table : {"音楽コレクション", "収録曲", "視聴日", "視聴合計"})
        if (file.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(QString::fromUtf8(table))).toBool())
            plan.keepIds = false;
    Preview& p = plan.preview;
    QHash<qint64, AlbumRef> refs;
    for (const QVariantList& row : in.tables.albums) {
        QVariantList album = row;
        const qint64 old = row[0].toLongLong();
        // Without kept IDs, the album's ref is its position in newAlbums, plus one, negated. For
        // example, the third album read gets -3.
        refs.insert(old, plan.keepIds ? old : -qint64(plan.newAlbums.size() + 1));
        // The ID is cleared so the database assigns a new one.
        if (!plan.keepIds)
            album[0] = QVariant();
        plan.newAlbums.push_back(std::move(album));
    }
    p.albumsNew = qint64(plan.newAlbums.size());
    // The album of a track, date or total sits in column 1, or 2 for a date.
    auto follow = [&](const std::vector<QVariantList>& rows, int albumColumn, std::vector<QVariantList>& out) {
        for (const QVariantList& row : rows) {
            QVariantList r = row;
            if (plan.keepIds) {
                out.push_back(std::move(r));
                continue;
            }
            const auto ref = refs.constFind(row[albumColumn].toLongLong());
            if (ref == refs.cend()) {
                ++p.orphans; // its album was deleted before the export
                continue;
            }
            r[0] = QVariant();
            r[albumColumn] = ref.value();
            out.push_back(std::move(r));
        }
    };
    follow(in.tables.tracks, 1, plan.tracks);
    follow(in.tables.dates, 2, plan.dates);
    follow(in.tables.totals, 1, plan.totals);
    p.tracks = qint64(plan.tracks.size());
    p.exportDates = qint64(plan.dates.size());
    p.totals = qint64(plan.totals.size());
    // Columns follow ExportTables::links. Only a ToAlbum link carries an album, mapped through
    // `refs` like the other rows.
    for (const QVariantList& row : in.tables.links) {
        Link link;
        link.choice = Links::choiceNamed(row[0].toString());
        link.artist = row[2].toString();
        link.album = row[3].toString();
        // A text that is not ISO gives an invalid QDateTime, kept as it is.
        link.made = QDateTime::fromString(row[4].toString(), Qt::ISODate);
        if (link.choice == Link::ToAlbum) {
            const auto ref = refs.constFind(row[1].toLongLong());
            if (row[1].isNull() || ref == refs.cend()) {
                ++p.orphans; // a link to an album deleted before the export
                continue;
            }
            link.albumId = ref.value();
        }
        plan.exportLinks.push_back(std::move(link));
    }
    p.exportLinks = qint64(plan.exportLinks.size());
}

// The days of each album not found: distinct days, the first and the last.
void tableUnfound(std::vector<AlbumListens>& rows, std::vector<std::pair<qint32, qint32>>& days)
{
    // Sorting the (row, day) pairs brings each row's days together in ascending order. Example:
    // row 0 with days 5, 5, 9 ends with 2 days, first 5 and last 9.
    std::sort(days.begin(), days.end());
    for (size_t i = 0; i < days.size(); ++i) {
        AlbumListens& row = rows[size_t(days[i].first)];
        // Rows enter with no days, so the first pair seen for a row sets its first day.
        if (row.days == 0)
            row.firstDay = days[i].second;
        if (i == 0 || days[i] != days[i - 1]) {
            ++row.days;
            row.lastDay = days[i].second;
        }
    }
    // After this sort the rows no longer sit at the positions unfoundOf recorded, so those indices
    // must not be used afterwards.
    std::sort(rows.begin(), rows.end(), [](const AlbumListens& a, const AlbumListens& b) {
        if (a.listens != b.listens)
            return a.listens > b.listens;
        return a.artist != b.artist ? a.artist < b.artist : a.album < b.album;
    });
}

// What an album gets, counted before it is named.
struct DatesOf {
    // The album's ref, its listens on the dated days, and the count, first and last of those days.
    AlbumRef ref;
    qint64 listens;
    qint32 days, firstDay, lastDay;
};

// The albums that get dates as the collection names them, or as the history
// does for one the import adds; by title. The names are moved out of
// `names`, and the sort compares the first eight units of each title kept
// side by side, reading a title only when those agree: a hundred thousand
// texts scattered in memory cost more to touch than the rest of the table.
std::vector<AlbumListens> albumDatesOf(const std::vector<DatesOf>& counted, std::vector<AlbumName>& names,
                                       const std::vector<QVariantList>& newAlbums)
{
    // A negative ref -k takes its names from added[k - 1], the title and artist slots of the new
    // album.
    std::vector<std::pair<QString, QString>> added; // the new albums' title and artist
    added.reserve(newAlbums.size());
    for (const QVariantList& album : newAlbums)
        added.emplace_back(album[1].toString(), album[3].toString());
    // The title's first eight units, pointers to the names to compare and move, and the index into
    // `counted`.
    struct Key {
        quint64 a, b;
        QString *title, *artist;
        size_t counted;
    };
    std::vector<Key> keys;
    keys.reserve(counted.size());
    // `counted` comes in ascending ref order, negatives first, so one forward walk over the names
    // finds each found album. An ID missing from the names gives no row.
    auto named = names.begin(); // the albums found come by ascending ID, as the names do
    for (size_t i = 0; i < counted.size(); ++i) {
        const AlbumRef ref = counted[i].ref;
        if (ref < 0) {
            auto& [title, artist] = added[size_t(-ref - 1)];
            keys.push_back({units(title, 0), units(title, 4), &title, &artist, i});
            continue;
        }
        while (named != names.end() && named->id < ref)
            ++named;
        if (named != names.end() && named->id == ref)
            keys.push_back({named->order1, named->order2, &named->title, &named->artist, i});
    }
    // Equal titles and artists are ordered by ref, so the order is total and does not depend on
    // the sort.
    std::sort(keys.begin(), keys.end(), [&counted](const Key& x, const Key& y) {
        if (x.a != y.a || x.b != y.b)
            return x.a != y.a ? x.a < y.a : x.b < y.b;
        if (*x.title != *y.title)
            return *x.title < *y.title;
        return *x.artist != *y.artist ? *x.artist < *y.artist : counted[x.counted].ref < counted[y.counted].ref;
    });
    std::vector<AlbumListens> rows(keys.size());
    for (size_t r = 0; r < keys.size(); ++r) {
        const Key& k = keys[r];
        const DatesOf& c = counted[k.counted];
        AlbumListens& row = rows[r];
        // A positive ref is an album the collection already has; a negative one is added by this
        // import.
        row.status = c.ref > 0 ? AlbumListens::Found : AlbumListens::New;
        row.ref = c.ref;
        // The names are moved out, so `names` and `added` are emptied here; the link titles were
        // copied from them earlier.
        row.album = std::move(*k.title); // each album's names serve one row
        row.artist = std::move(*k.artist);
        row.listens = c.listens;
        row.days = c.days;
        row.firstDay = c.firstDay;
        row.lastDay = c.lastDay;
    }
    return rows;
}

// The albums are read once for the matcher, the link titles and the table of album dates. Each
// group is then resolved to a ref, and the listens are gathered into (ref, day) runs that become
// dates, are already present, or have too few tracks.
void planListens(const ImportInput& in, db::Database& file, const Options& options, Plan& plan,
                 const Progress& progress)
{
    AlbumIndex index;
    std::vector<AlbumName> names;
    readAlbums(file, index, progress, &names, &plan.albums);
    Preview& p = plan.preview;
    const ListenTally& t = in.tally;
    p.listens = t.listens;
    p.withoutAlbum = t.withoutAlbum; // less those whose track finds their album, below

    const Links links = Links::load(file);
    plan.links = links.list();
    // Only ToAlbum links whose album still exists get a title and artist to show.
    for (Link& link : plan.links)
        if (const AlbumName* name = link.choice == Link::ToAlbum ? nameOf(names, link.albumId) : nullptr)
            link.albumTitle = name->title, link.albumArtist = name->artist;
    Matcher matcher(index, links);
    // Tracks are read only for a history that has listens without an album.
    const bool anyWithoutAlbum = std::any_of(t.groups.cbegin(), t.groups.cend(),
                                             [](const ListenTally::Group& g) { return g.album.isEmpty(); });
    // Without a group lacking an album, an empty TrackIndex saves reading every track.
    const TrackIndex tracks = anyWithoutAlbum ? TrackIndex::load(file, progress) : TrackIndex();

    // Zero until a group is resolved; it stays zero for a group that gets no album.
    std::vector<AlbumRef> refOf(t.groups.size(), 0);
    // The albums the import adds are keyed as albums are found: "X (Deluxe)",
    // "X" and "X (Remastered)" are one new album, named by the plainest
    // spelling met.
    QHash<QString, qsizetype> added; // match key of a name met → index of its new album
    AlbumIndex addedIndex;           // the new albums, by index + 1
    // True when removing an edition note leaves the match key unchanged, as for "X" but not "X
    // (Deluxe)".
    auto plainTitle = [](const QString& album) {
        const QString key = matchKey(album);
        return editionFreeKey(album, key) == key;
    };
    // True when firstArtistKey gives something other than the whole key, or other than the whole
    // key less a leading "the ".
    auto credited = [](const QString& artist) {
        const QString key = matchKey(artist), first = firstArtistKey(artist, key);
        return first != key && QStringLiteral("the ") + first != key;
    };
    // The exact key is looked up first, then a loose match among the albums already added. On a
    // single match the plainer title and the uncredited artist replace what was kept, and the new
    // spelling is indexed too. Example: "X (Deluxe)" makes the album; a later "X" renames it "X".
    // An ambiguous or failed match adds a new album.
    auto addedAlbum = [&](const QString& artist, const QString& album, const QString& key) {
        auto it = added.constFind(key);
        if (it != added.cend())
            return it.value();
        const AlbumIndex::Found found = addedIndex.match(artist, album);
        qsizetype at = 0;
        if (found.kind == AlbumIndex::Found::One) {
            at = qsizetype(found.id - 1);
            QVariantList& named = plan.newAlbums[size_t(at)];
            if (plainTitle(album) && !plainTitle(named[1].toString()))
                named[1] = album;
            if (!artist.isEmpty() && !credited(artist) && credited(named[3].toString()))
                named[3] = artist;
            addedIndex.add(at + 1, album, artist, QString()); // found by this spelling too
        } else {
            at = qsizetype(plan.newAlbums.size());
            // Slot 0, the ID, and every field but the title and artist stay null.
            QVariantList fields(1 + albumFields().size());
            fields[1] = album;
            fields[3] = artist.isEmpty() ? QVariant() : QVariant(artist);
            plan.newAlbums.push_back(std::move(fields));
            addedIndex.add(at + 1, album, artist, QString());
        }
        added.insert(key, at);
        return at;
    };
    // A linked name gets one link however many groups share its key.
    QSet<QString> linkedKeys; // names whose 「新しいアルバム」 link is in newAlbumLinks
    QHash<QString, QPair<QString, qint64>> unmatched;
    // The preview's table of names not found: its row per group, by the key
    // topUnmatched groups by.
    std::vector<qint32> unfoundOf(t.groups.size(), -1);
    QHash<QString, qint32> unfoundRow;
    // Groups with one key share a row in albumsUnfound, their listens summed. Once any of them is
    // ambiguous the row stays Ambiguous. unfoundOf records the row for the group so its days can
    // be added later.
    auto unfound = [&](size_t g, const QString& key, AlbumListens::Status status) {
        const ListenTally::Group& group = t.groups[g];
        auto it = unfoundRow.constFind(key);
        if (it == unfoundRow.cend()) {
            it = unfoundRow.insert(key, qint32(p.albumsUnfound.size()));
            AlbumListens row;
            row.status = status;
            row.artist = group.artist;
            row.album = group.album;
            p.albumsUnfound.push_back(std::move(row));
        }
        AlbumListens& row = p.albumsUnfound[size_t(it.value())];
        if (status == AlbumListens::Ambiguous)
            row.status = status;
        row.listens += group.listens;
        unfoundOf[g] = it.value();
    };
    for (size_t g = 0; g < t.groups.size(); ++g) {
        const ListenTally::Group& group = t.groups[g];
        // An album this history's files were imported into is used directly while it still exists.
        if (group.albumId > 0 && nameOf(names, group.albumId)) {
            refOf[g] = group.albumId;
            p.matched += group.listens;
            continue;
        }
        // A group without an album name is resolved only through its track. Otherwise it stays
        // without an album and is left out of the unmatched tables.
        if (group.album.isEmpty()) {
            const AlbumIndex::Found found = tracks.find(group.artist, group.track);
            if (found.kind == AlbumIndex::Found::One) {
                refOf[g] = found.id;
                p.matched += group.listens;
                p.withoutAlbum -= group.listens;
            }
            continue;
        }
        const Matcher::Match m = matcher.match(group.artist, group.album);
        if (m.kind == Matcher::Match::One) {
            refOf[g] = m.id;
            p.matched += group.listens;
            continue;
        }
        if (m.kind == Matcher::Match::Ambiguous) {
            p.ambiguous += group.listens;
            // U+001F separates the two keys, so "a" + "bc" and "ab" + "c" stay apart.
            unfound(g, matchKey(group.artist) + QChar(0x1F) + matchKey(group.album), AlbumListens::Ambiguous);
            continue;
        }
        if (m.kind == Matcher::Match::LeftOut) {
            p.leftOut += group.listens;
            continue;
        }
        // What remains here is None, or a link that names a new album.
        const QString key = matchKey(group.artist) + QChar(0x1F) + matchKey(group.album);
        if (m.kind == Matcher::Match::None) {
            p.unmatched += group.listens;
            auto& u = unmatched[key];
            if (u.first.isEmpty())
                u.first = cutForScreen(group.artist) + QStringLiteral(" / ") + cutForScreen(group.album);
            u.second += group.listens;
            unfound(g, key, AlbumListens::NotFound);
        } else {
            p.linkedNew += group.listens;
        }
        // An unmatched group becomes a new album only when the options ask for it; a link to a new
        // album always makes one.
        if (options.addUnmatched || m.kind == Matcher::Match::NewAlbum) {
            const qsizetype at = addedAlbum(group.artist, group.album, key);
            refOf[g] = -qint64(at + 1);
            // The link is made once per key, pointing at the new album's negative ref.
            if (m.linked && !linkedKeys.contains(key)) {
                linkedKeys.insert(key);
                Link made;
                made.artist = group.artist;
                made.album = group.album;
                made.choice = Link::ToAlbum;
                plan.newAlbumLinks.emplace_back(-qint64(at + 1), made);
            }
        }
    }
    p.albumsNew = qint64(plan.newAlbums.size());
    QList<QPair<QString, qint64>> top(unmatched.cbegin(), unmatched.cend());
    std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // The ten names with the most listens, ties ordered by their text.
    p.topUnmatched = top.mid(0, 10);
    progress.step(0, 0);

    // One entry per listen that has an album. Sorting puts each (ref, day) run together and the
    // refs in ascending order, which the loop below and albumDatesOf need.
    std::vector<std::pair<AlbumRef, qint32>> played;
    played.reserve(t.groupDays.size());
    std::vector<std::pair<qint32, qint32>> unfoundDays; // row of albumsUnfound, day
    for (const ListenTally::GroupDay& gd : t.groupDays) {
        const AlbumRef ref = refOf[gd.group];
        if (ref != 0)
            played.emplace_back(ref, gd.day);
        if (const qint32 row = unfoundOf[gd.group]; row >= 0)
            unfoundDays.emplace_back(row, gd.day);
    }
    std::sort(played.begin(), played.end());
    progress.step(0, 0);
    tableUnfound(p.albumsUnfound, unfoundDays);

    // The days the file already has for the albums found.
    const DatedDays present = datedDays(file);
    std::vector<DatesOf> counted; // per album that gets dates
    // j - i is the number of tracks played of one album on one day. Example, with minTracks 3: ref
    // 12 played twice on a day counts a day with too few tracks, while four plays on a day the
    // file lacks add a date and 4 listens.
    for (size_t i = 0; i < played.size();) {
        size_t j = i;
        while (j < played.size() && played[j] == played[i])
            ++j;
        const auto [ref, day] = played[i];
        if (qint64(j - i) < options.minTracks)
            ++p.daysTooFew;
        else if (ref > 0 && present.contains({ref, day}))
            ++p.datesPresent;
        else {
            plan.listenDates.emplace_back(ref, day);
            // Runs come grouped by ref, so each album gets exactly one DatesOf.
            if (counted.empty() || counted.back().ref != ref)
                counted.push_back({ref, 0, 0, day, day});
            DatesOf& c = counted.back();
            c.listens += qint64(j - i);
            ++c.days;
            c.lastDay = day; // days come in order
        }
        i = j;
    }
    p.datesToAdd = qint64(plan.listenDates.size());
    p.albumDates = albumDatesOf(counted, names, plan.newAlbums);
}

} // namespace

// Header names and field names are compared by match key. For each field the first of its names
// present wins, in the first column that has it, and -1 when none is present.
QList<int> autoMapping(const QStringList& header)
{
    QStringList keys;
    for (const QString& h : header)
        keys << matchKey(h);
    QList<int> mapping;
    for (const QStringList& names : fieldNames()) {
        int column = -1;
        for (const QString& name : names) {
            column = keys.indexOf(matchKey(name));
            if (column >= 0)
                break;
        }
        mapping << column;
    }
    return mapping;
}

// Builds the set of (album ID, day since 1970) that the file already dates.
DatedDays datedDays(db::Database& file)
{
    DatedDays present;
    db::Statement st(file.handle(), QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日 WHERE 日付 IS NOT NULL"));
    const qint64 epoch = QDate(1970, 1, 1).toJulianDay();
    // The values as the engine holds them, a yyyy-MM-dd read by hand: a
    // variant and a date parse per row took most of a history's plan.
    const auto digits = [](const char* p, int n) {
        // Returns -1 at the first character that is not a digit.
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return -1;
            v = v * 10 + (p[i] - '0');
        }
        return v;
    };
    while (st.step()) {
        // A ten-byte text with dashes at 4 and 7 and digits elsewhere is read by hand. Any other
        // text goes through QDate's ISO parse. A month or day out of range gives an invalid date
        // either way.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), 1));
        const int size = sqlite3_column_bytes(st.handle(), 1);
        QDate d;
        if (size == 10 && text[4] == '-' && text[7] == '-' && digits(text, 4) >= 0 && digits(text + 5, 2) >= 0
            && digits(text + 8, 2) >= 0)
            d = QDate(digits(text, 4), digits(text + 5, 2), digits(text + 8, 2));
        else
            d = QDate::fromString(QString::fromUtf8(text, size), Qt::ISODate);
        // Texts that are not dates are skipped rather than refused.
        if (d.isValid())
            present.insert({sqlite3_column_int64(st.handle(), 0), qint32(d.toJulianDay() - epoch)});
    }
    return present;
}

// The inverse of the day numbering above: day 0 is 1970-01-01.
QDate dayDate(qint32 day)
{
    return QDate(1970, 1, 1).addDays(day);
}

// The counts every kind shares are copied first, then the kind's planner fills the rest of the
// plan and preview.
Plan makePlan(const ImportInput& in, db::Database& file, const Options& options, const Progress& progress)
{
    Plan plan;
    plan.kind = in.kind;
    Preview& p = plan.preview;
    p.kindText = in.kindText;
    p.encoding = in.encoding;
    p.sample = in.sample;
    p.timeZone = in.timeZone;
    p.records = in.records;
    p.refused = in.refused;
    p.refusals = in.refusals;
    p.shortPlays = in.tally.shortPlays;
    p.notMusic = in.tally.notMusic;
    switch (in.kind) {
    case Kind::Collection:
        planCollection(in, file, options, plan, progress);
        break;
    case Kind::OwnExport:
        planOwnExport(in, file, plan);
        break;
    case Kind::Listens:
        planListens(in, file, options, plan, progress);
        break;
    }
    return plan;
}

} // namespace nupia::import
