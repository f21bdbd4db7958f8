#pragma once

// What the music folder tests share: a tree made under a temporary folder per
// test row, and the albums and refusals read as lines a table row spells out.
#include "MusicFiles.h"

#include "import/music/MusicFolder.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace nupia::musicfiles {

using namespace nupia::import::music;


// One line per album and per track, so that a table row can spell out all of
// what the owner would see.
inline QStringList dump(const MusicFolder& folder)
{
    QStringList lines;
    for (const MusicAlbum& a : folder.albums) {
        lines << QStringList{a.title, a.artistReading, a.artist, a.genre, a.label, a.released, a.media,
                             QString::number(a.trackCount)}
                     .join(u'|');
        for (const MusicTrack& t : a.tracks)
            lines << QStringLiteral("  ") + QStringList{t.order, t.title, t.comment}.join(u'|');
    }
    return lines;
}

struct FileSpec {
    QString path; // below the folder read
    QString kind;
    Tags tags;
};

inline Tags tags(const char* album, const char* albumArtist, const char* artist, const char* title, int track, int disc = 0)
{
    Tags t;
    t.album = QString::fromUtf8(album);
    t.albumArtist = QString::fromUtf8(albumArtist);
    t.artist = QString::fromUtf8(artist);
    t.title = QString::fromUtf8(title);
    t.track = track;
    t.disc = disc;
    return t;
}

inline QByteArray sjis(const char* utf8)
{
    QStringEncoder e("windows-31j");
    return e.encode(QString::fromUtf8(utf8));
}


inline QStringList refusals(const MusicFolder& folder, const QString& root)
{
    QStringList lines;
    for (const MusicRefusal& r : folder.refusals)
        lines << QDir(root).relativeFilePath(r.path) + u'|' + r.reason;
    return lines;
}

// Each test row reads a folder of its own.
class MusicTree {
protected:
    QTemporaryDir m_dir;
    QString m_root;

    void makeRoot()
    {
        m_root = QDir::cleanPath(m_dir.path() + QStringLiteral("/音楽/") + QTest::currentTestFunction() + u'/'
                                 + QTest::currentDataTag());
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_root));
    }

    MusicFolder read() { return readMusicFolder(m_root, {}); }

    void write(const QList<FileSpec>& files)
    {
        for (const FileSpec& f : files)
            QVERIFY2(writeTagged(f.kind, m_root + u'/' + f.path, f.tags), qPrintable(f.path));
    }
};

} // namespace nupia::musicfiles

Q_DECLARE_METATYPE(QList<nupia::musicfiles::FileSpec>)
