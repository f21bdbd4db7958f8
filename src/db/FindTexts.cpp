// The texts of the find index: folded from the engine's rows, and kept as
// stored for what is shown.

#include "db/FindIndexData.h"
#include "db/FoldedText.h"

#include <sqlcipher/sqlite3.h>

namespace nupia::db::find {

// Column 0 is the album id, and columns 1 to 7 are the fields that addAlbumFields reads. The
// string is built once.
const QString& albumColumns()
{
    static const QString sql = QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ, ジャンル, レーベル, "
                                            "備考, 収録メディア FROM 音楽コレクション ");
    return sql;
}

namespace {

// A text column as the engine stores it (UTF-8), without a copy; a blob is no text.
std::pair<const char*, qsizetype> columnUtf8(sqlite3_stmt* s, int column)
{
    const int type = sqlite3_column_type(s, column);
    // NULL and blob columns read as empty text.
    if (type == SQLITE_NULL || type == SQLITE_BLOB)
        return {nullptr, 0};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    // sqlite3_column_text can return null, and then the length is taken as 0.
    return {text, text ? sqlite3_column_bytes(s, column) : 0};
}

} // namespace

// Seven columns are folded into one text, each ending in a 0 unit, and the text is closed once
// with the slot as its owner.
void addAlbumFields(Texts& fields, sqlite3_stmt* s, qint32 slot)
{
    for (int column = 1; column <= 7; ++column) {
        const auto [text, bytes] = columnUtf8(s, column);
        fields.addFolded(text, bytes, FieldCap);
    }
    fields.close(slot);
}

void addTrack(FindIndex::Data& d, sqlite3_stmt* s, int column, qint32 slot)
{
    const auto [text, bytes] = columnUtf8(s, column);
    d.tracks.addFolded(text, bytes, TitleCap);
    d.tracks.close(slot);
    d.shown.append(text, bytes, TitleCap);
}

void Texts::addFolded(const char* utf8, qsizetype bytes, qsizetype cap)
{
    const size_t at = chars.size();
    // The byte count is enough room: a UTF-8 text never has more UTF-16 units than bytes. cap
    // limits the output further. The +1 is for the 0 terminator.
    const qsizetype room = std::min(bytes, cap);
    chars.resize(at + size_t(room) + 1);
    const qsizetype n = utf8 ? foldUtf8ForFindInto(utf8, bytes, chars.data() + at, room) : 0;
    chars.resize(at + size_t(n) + 1);
    chars.back() = 0;
}

void Texts::close(qint32 album)
{
    // Text i spans start[i] up to start[i + 1]. owner runs parallel, one entry per text.
    start.push_back(quint32(chars.size()));
    owner.push_back(album);
}

void Texts::copy(qint32 text, qint32 album)
{
    const size_t from = start[size_t(text)], to = start[size_t(text) + 1];
    // Iterators are taken after the resize, because it may reallocate. The source lies before the
    // new tail, so the two ranges do not overlap.
    chars.resize(chars.size() + (to - from));
    std::copy(chars.begin() + qsizetype(from), chars.begin() + qsizetype(to), chars.end() - qsizetype(to - from));
    close(album);
}

void Texts::clear()
{
    chars = {};
    // A single 0 keeps the rule that start has one more entry than there are texts.
    start = {0};
    owner = {};
}

void Stored::append(const char* utf8, qsizetype bytes, qsizetype cap)
{
    const size_t at = chars.size();
    const qsizetype room = std::min(bytes, cap);
    // Unlike Texts, no terminator is appended.
    chars.resize(at + size_t(room));
    chars.resize(at + size_t(utf8 ? utf8Into(utf8, bytes, chars.data() + at, room) : 0));
    start.push_back(quint32(chars.size()));
}

void Stored::copy(qint32 text)
{
    const size_t from = start[size_t(text)], to = start[size_t(text) + 1];
    chars.resize(chars.size() + (to - from));
    std::copy(chars.begin() + qsizetype(from), chars.begin() + qsizetype(to), chars.end() - qsizetype(to - from));
    start.push_back(quint32(chars.size()));
}

QString Stored::text(qint32 i) const
{
    const size_t from = start[size_t(i)], to = start[size_t(i) + 1];
    return QString(reinterpret_cast<const QChar*>(chars.data() + from), qsizetype(to - from));
}

void Stored::clear()
{
    chars = {};
    start = {0};
}


} // namespace nupia::db::find
