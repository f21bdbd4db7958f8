#include "import/Matching.h"

namespace nupia::import {

namespace {

bool separates(QChar c)
{
    if (c.isSpace())
        return true;
    switch (c.category()) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

} // namespace

QString matchKey(QStringView text)
{
    const QString folded = text.toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString key;
    key.reserve(folded.size());
    bool gap = false;
    for (QChar c : folded) {
        if (separates(c)) {
            gap = !key.isEmpty();
            continue;
        }
        if (gap)
            key.append(QLatin1Char(' '));
        gap = false;
        key.append(c);
    }
    return key;
}

QString AlbumIndex::pair(const QString& artistKey, const QString& titleKey)
{
    return artistKey + QChar(0x1F) + titleKey;
}

void AlbumIndex::add(qint64 id, const QString& title, const QString& artist, const QString& reading)
{
    const QString titleKey = matchKey(title);
    const QString artistKey = matchKey(artist);
    m_byArtist.insert(pair(artistKey, titleKey), id);
    const QString readingKey = matchKey(reading);
    if (!readingKey.isEmpty() && readingKey != artistKey)
        m_byReading.insert(pair(readingKey, titleKey), id);
}

AlbumIndex::Found AlbumIndex::lookup(const QMultiHash<QString, qint64>& map, const QString& key)
{
    Found found;
    for (auto it = map.constFind(key); it != map.cend() && it.key() == key; ++it) {
        if (found.kind == Found::One && found.id != it.value())
            return {Found::Ambiguous, 0};
        found = {Found::One, it.value()};
    }
    return found;
}

AlbumIndex::Found AlbumIndex::findKey(const QString& artistKey, const QString& titleKey) const
{
    const QString key = pair(artistKey, titleKey);
    const Found byArtist = lookup(m_byArtist, key);
    return byArtist.kind != Found::None ? byArtist : lookup(m_byReading, key);
}

AlbumIndex::Found AlbumIndex::find(const QString& artist, const QString& title) const
{
    return findKey(matchKey(artist), matchKey(title));
}

} // namespace nupia::import
