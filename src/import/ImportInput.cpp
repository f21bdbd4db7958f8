#include "import/ImportInput.h"

#include "import/ListenReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace nupia::import {

const QStringList& albumFields()
{
    static const QStringList fields = {
        QStringLiteral("タイトル"), QStringLiteral("ｱｰﾃｨｽﾄﾒｲ"),   QStringLiteral("アーティスト名"),
        QStringLiteral("ジャンル"), QStringLiteral("レーベル"),   QStringLiteral("リリース日"),
        QStringLiteral("収録メディア"), QStringLiteral("収録曲数"), QStringLiteral("購入日"),
        QStringLiteral("購入価格"), QStringLiteral("備考")};
    return fields;
}

QString kindName(Kind kind, bool discogs)
{
    switch (kind) {
    case Kind::OwnExport:
        return QStringLiteral("このプログラムの全データCSV出力（4つの表）");
    case Kind::Collection:
        return discogs ? QStringLiteral("コレクション一覧（Discogs の CSV）") : QStringLiteral("コレクション一覧（CSV）");
    case Kind::Listens:
        break;
    }
    return QStringLiteral("視聴履歴");
}

namespace {

struct TableFormat {
    QString name;
    QStringList columns;
    QList<int> integers; // columns that hold whole numbers
    int date = -1;       // the column that holds an ISO date
};

const QList<TableFormat>& exportFormats()
{
    static const QList<TableFormat> formats = {
        {QStringLiteral("音楽コレクション"),
         QStringList{QStringLiteral("アルバムID")} + albumFields(),
         {0, 1 + TrackCountField, 1 + PriceField}},
        {QStringLiteral("収録曲"),
         {QStringLiteral("ID"), QStringLiteral("アルバムID"), QStringLiteral("曲順"), QStringLiteral("収録曲"),
          QStringLiteral("コメント")},
         {0, 1}},
        {QStringLiteral("視聴日"),
         {QStringLiteral("ID"), QStringLiteral("日付"), QStringLiteral("アルバムID"), QStringLiteral("日付ID"),
          QStringLiteral("メモ")},
         {0, 2},
         1},
        {QStringLiteral("視聴合計"),
         {QStringLiteral("ID"), QStringLiteral("アルバムID"), QStringLiteral("日付ID"), QStringLiteral("合計")},
         {0, 1, 3}},
    };
    return formats;
}

// Reads a file whole: imports are bounded by LargestFile.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError{QStringLiteral("ファイル %1 を開けません: %2").arg(QFileInfo(path).fileName(), file.errorString())};
    if (file.size() > LargestFile)
        throw ImportError{QStringLiteral("ファイルが大きすぎます（2 GB まで）。")};
    if (file.size() == 0)
        throw ImportError{QStringLiteral("ファイルが空です。")};
    QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        throw ImportError{QStringLiteral("ファイル %1 を最後まで読めません。").arg(QFileInfo(path).fileName())};
    return bytes;
}

// The export puts an apostrophe before every text cell that a spreadsheet
// could take for a formula or a number: one beginning with = + - @, a tab or
// a carriage return. Only such an apostrophe is taken off again.
bool runsAsFormula(QStringView s)
{
    if (s.isEmpty())
        return false;
    switch (s[0].unicode()) {
    case u'=':
    case u'@':
    case u'\t':
    case u'\r':
    case u'+':
    case u'-':
        return true;
    default:
        return false;
    }
}

class Reader {
public:
    explicit Reader(ImportInput& in) : m_in(in) {}

    void refuse(const QString& where, qint64 line, const QString& reason)
    {
        ++m_in.refused;
        if (m_in.refusals.size() < RefusalsKept)
            m_in.refusals.append({where, line, reason});
    }

    // The local day of a moment, its offset looked up once per hour.
    qint32 localDay(qint64 utc)
    {
        const qint64 hour = utc >= 0 ? utc / 3600 : (utc - 3599) / 3600;
        auto it = m_offsets.constFind(hour);
        if (it == m_offsets.cend())
            it = m_offsets.insert(hour, QDateTime::fromSecsSinceEpoch(hour * 3600).offsetFromUtc());
        const qint64 local = utc + it.value();
        return qint32(local >= 0 ? local / 86400 : (local - 86399) / 86400);
    }

    ListenSink listenSink()
    {
        ListenSink sink;
        sink.listen = [this](Listen& l) {
            ListenTally& t = m_in.tally;
            ++t.listens;
            if (l.album.trimmed().isEmpty()) {
                ++t.withoutAlbum;
                return;
            }
            m_key = l.artist;
            m_key.append(QChar(0x1F));
            m_key.append(l.album);
            auto it = m_groups.constFind(m_key);
            if (it == m_groups.cend()) {
                it = m_groups.insert(m_key, int(t.groups.size()));
                t.groups.push_back({l.artist, l.album, 0});
            }
            ++t.groups[size_t(it.value())].listens;
            t.groupDays.push_back(quint64(it.value()) << 32 | quint32(localDay(l.utc)));
        };
        sink.refuse = [this](const QString& where, qint64 line, const QString& reason) { refuse(where, line, reason); };
        return sink;
    }

    // A table of the own export. Cells are taken as the export wrote them:
    // the apostrophe it puts before a text a spreadsheet would run is taken
    // off again; an empty cell is NULL.
    void readTable(const TableFormat& format, QStringView text, std::vector<QVariantList>& out,
                   const Progress& progress)
    {
        const QString where = format.name + QStringLiteral(".csv");
        bool header = true;
        readCsv(text, [&](CsvRecord& r) {
            if (header) {
                header = false;
                if (r.cells != format.columns)
                    throw ImportError{QStringLiteral("%1 の見出しがこのプログラムの出力と違います。").arg(where)};
                return true;
            }
            if (r.cells.size() != format.columns.size()) {
                refuse(where, r.line,
                       QStringLiteral("列の数が違います（%1列、%2列のはず）。").arg(r.cells.size()).arg(format.columns.size()));
                return true;
            }
            QVariantList row;
            row.reserve(r.cells.size());
            for (int c = 0; c < r.cells.size(); ++c) {
                QString& cell = r.cells[c];
                if (cell.isEmpty()) {
                    row.append(QVariant());
                } else if (format.integers.contains(c)) {
                    bool ok = false;
                    const qint64 n = cell.toLongLong(&ok);
                    if (!ok) {
                        refuse(where, r.line, QStringLiteral("%1「%2」が整数ではありません。").arg(format.columns[c], cell.left(40)));
                        return true;
                    }
                    row.append(n);
                } else {
                    if (cell.startsWith(QLatin1Char('\'')) && runsAsFormula(QStringView(cell).sliced(1)))
                        cell.remove(0, 1);
                    if (c == format.date && !QDate::fromString(cell, Qt::ISODate).isValid()) {
                        refuse(where, r.line, QStringLiteral("日付「%1」が日付ではありません。").arg(cell.left(40)));
                        return true;
                    }
                    row.append(cell);
                }
            }
            if (row[0].isNull() || row[0].toLongLong() <= 0) {
                refuse(where, r.line, QStringLiteral("%1がありません。").arg(format.columns[0]));
                return true;
            }
            out.push_back(std::move(row));
            ++m_in.records;
            if (m_in.records % 8192 == 0)
                progress.step(m_in.records, 0);
            return true;
        });
    }

    void readOwnExport(const QString& chosen, const Progress& progress)
    {
        const QDir folder = QFileInfo(chosen).dir();
        std::vector<QVariantList>* targets[] = {&m_in.tables.albums, &m_in.tables.tracks, &m_in.tables.dates,
                                                &m_in.tables.totals};
        for (int i = 0; i < exportFormats().size(); ++i) {
            const TableFormat& format = exportFormats()[i];
            const QString path = folder.filePath(format.name + QStringLiteral(".csv"));
            if (!QFileInfo::exists(path))
                throw ImportError{QStringLiteral("同じフォルダーに %1.csv がありません（全データCSV出力の4つのファイルが必要です）。")
                                      .arg(format.name)};
            const QByteArray bytes = readBytes(path);
            const DecodedText text = decodeText(bytes);
            readTable(format, text.text, *targets[i], progress);
        }
    }

    ImportInput& m_in;
    QHash<qint64, int> m_offsets;
    QHash<QString, int> m_groups;
    QString m_key;
};

bool isOwnExportHeader(const QStringList& header)
{
    for (const TableFormat& f : exportFormats())
        if (header == f.columns)
            return true;
    return false;
}

bool looksLikeDiscogs(const QStringList& header)
{
    return header.contains(QStringLiteral("Catalog#")) && header.contains(QStringLiteral("Artist"))
        && header.contains(QStringLiteral("Title"));
}

} // namespace

ImportInput readImportFile(const QString& path, const Progress& progress)
{
    ImportInput in;
    Reader reader(in);
    in.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const QByteArray bytes = readBytes(path);
    progress.step(0, 0);

    if (bytes.startsWith("PK\x03\x04")) {
        in.kind = Kind::Listens;
        in.kindText = QStringLiteral("視聴履歴（ListenBrainz の zip）");
        readListensZip(path, reader.listenSink(), progress);
        in.records = in.tally.listens;
        return in;
    }
    qsizetype first = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (first < bytes.size() && QByteArrayView(" \t\r\n").contains(bytes[first]))
        ++first;
    if (first == bytes.size())
        throw ImportError{QStringLiteral("ファイルが空です。")};
    if (bytes[first] == '[' || bytes[first] == '{') {
        in.kind = Kind::Listens;
        in.kindText = bytes[first] == '[' ? QStringLiteral("視聴履歴（ListenBrainz の JSON）")
                                          : QStringLiteral("視聴履歴（ListenBrainz の JSON Lines）");
        in.encoding = QStringLiteral("UTF-8");
        readListensJson(bytes, {}, reader.listenSink(), progress);
        in.records = in.tally.listens;
        if (in.records == 0 && in.refused == 0)
            throw ImportError{QStringLiteral("視聴の記録がひとつもありません。")};
        return in;
    }

    DecodedText text = decodeText(bytes);
    in.encoding = text.encoding;
    QStringList firstRecord;
    readCsv(text.text, [&](CsvRecord& r) {
        firstRecord = r.cells;
        return false;
    });
    if (isOwnExportHeader(firstRecord)) {
        in.kind = Kind::OwnExport;
        in.kindText = kindName(in.kind, false);
        reader.readOwnExport(path, progress);
        return in;
    }
    const ScrobbleColumns scrobble = scrobbleColumns(firstRecord);
    if (scrobble.artist >= 0) {
        in.kind = Kind::Listens;
        in.kindText = QStringLiteral("視聴履歴（Last.fm のスクロブル CSV）");
        readScrobbles(text.text, scrobble, reader.listenSink(), progress);
        in.records = in.tally.listens;
        return in;
    }
    in.kind = Kind::Collection;
    bool header = true;
    readCsv(text.text, [&](CsvRecord& r) {
        if (header) {
            in.header = r.cells;
            header = false;
            return true;
        }
        in.rows.push_back(std::move(r));
        if (++in.records % 8192 == 0)
            progress.step(in.records, 0);
        return true;
    });
    if (in.header.size() < 2)
        throw ImportError{QStringLiteral("1行目が見出しの行ではありません（コンマで区切られた列名が必要です）。")};
    in.discogs = looksLikeDiscogs(in.header);
    in.kindText = kindName(in.kind, in.discogs);
    return in;
}

} // namespace nupia::import
