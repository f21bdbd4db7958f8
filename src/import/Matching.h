#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

namespace nupia::import {

// The form in which names are compared: compatibility forms unified (NFKC:
// full-width Latin, half-width katakana), case folded, and every run of
// blanks, punctuation and symbols made one blank, none at the ends. "AC/DC",
// "ＡＣ／ＤＣ" and "ac dc" are one name.
QString matchKey(QStringView text);

// The albums of the file, found by artist and title. An album is found by its
// アーティスト名 first; only when that finds nothing, by its reading
// ｱｰﾃｨｽﾄﾒｲ. Two albums found at the same step are ambiguous.
class AlbumIndex {
public:
    struct Found {
        enum Kind { None, One, Ambiguous } kind = None;
        qint64 id = 0;
    };
    void add(qint64 id, const QString& title, const QString& artist, const QString& reading);
    Found find(const QString& artist, const QString& title) const;
    Found findKey(const QString& artistKey, const QString& titleKey) const;
    qsizetype size() const { return m_byArtist.size(); }

private:
    static QString pair(const QString& artistKey, const QString& titleKey);
    static Found lookup(const QMultiHash<QString, qint64>& map, const QString& key);
    QMultiHash<QString, qint64> m_byArtist;
    QMultiHash<QString, qint64> m_byReading;
};

} // namespace nupia::import
