// The links the owner makes once between names a history writes and the
// collection: kept in the file, found again, replaced, taken back, and
// applied before any name matching.
#include "support/Hostile.h"
#include "support/TestSupport.h"

#include "import/Links.h"

using namespace nupia;
using namespace nupia::test;
using Link = import::Link;
using Match = import::Matcher::Match;

Q_DECLARE_METATYPE(Match::Kind)

namespace {

Link link(const QString& artist, const QString& album, Link::Choice choice, qint64 albumId = 0)
{
    Link l;
    l.artist = artist;
    l.album = album;
    l.choice = choice;
    l.albumId = albumId;
    return l;
}

bool hasLinkTable(const TempProgramFolder& f)
{
    return f.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '取り込みリンク'")).toInt() == 1;
}

void addAlbum(const TempProgramFolder& f, qint64 id, const QString& title, const QString& artist)
{
    f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名) VALUES (?, ?, ?)"),
           {id, title, artist});
}

} // namespace

class Test_links : public QObject {
    Q_OBJECT

private slots:
    void savedLinksComeBack()
    {
        TempProgramFolder f;
        addAlbum(f, 7, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles"));
        const QDateTime made(QDate(2026, 12, 1), QTime(9, 30, 15), Qt::UTC);
        {
            auto d = f.open();
            Link toAlbum = link(QStringLiteral("Beatles"), QStringLiteral("Abbey Road (Remastered)"), Link::ToAlbum, 7);
            toAlbum.made = made;
            import::Links::save(*d, toAlbum);
            import::Links::save(*d, link(QStringLiteral("山下達郎"), QStringLiteral("未発表"), Link::NewAlbum));
            import::Links::save(*d, link(QStringLiteral("Alpha"), QStringLiteral("Noise"), Link::LeftOut));
        }
        auto d = f.open();
        const import::Links links = import::Links::load(*d);
        const QList<Link> list = links.list();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].artist, QStringLiteral("Alpha"));
        QCOMPARE(list[0].choice, Link::LeftOut);
        QCOMPARE(list[1].artist, QStringLiteral("Beatles"));
        QCOMPARE(list[1].album, QStringLiteral("Abbey Road (Remastered)"));
        QCOMPARE(list[1].choice, Link::ToAlbum);
        QCOMPARE(list[1].albumId, qint64(7));
        QCOMPARE(list[1].made, made);
        QCOMPARE(list[1].albumGone, false);
        QCOMPARE(list[2].album, QStringLiteral("未発表"));
        QCOMPARE(list[2].choice, Link::NewAlbum);
        QVERIFY(list[2].made.isValid());
        // Found by the match keys: another spelling of the same names.
        const Link* found = links.find(QStringLiteral("ＢＥＡＴＬＥＳ"), QStringLiteral("abbey road　［REMASTERED］"));
        QVERIFY(found);
        QCOMPARE(found->albumId, qint64(7));
        QVERIFY(!links.find(QStringLiteral("Beatles"), QStringLiteral("Abbey Road")));
    }

    void aLinkIsReplacedThenUndone()
    {
        TempProgramFolder f;
        addAlbum(f, 3, QStringLiteral("Rumours"), QStringLiteral("Fleetwood Mac"));
        auto d = f.open();
        import::Links::save(*d, link(QStringLiteral("Fleetwood Mac"), QStringLiteral("Rumours Live"), Link::LeftOut));
        import::Links::save(*d, link(QStringLiteral("FLEETWOOD MAC"), QStringLiteral("Rumours (Live)"), Link::ToAlbum, 3));
        import::Links links = import::Links::load(*d);
        QCOMPARE(links.size(), qsizetype(1));
        QCOMPARE(links.list().first().album, QStringLiteral("Rumours (Live)"));
        QCOMPARE(links.list().first().choice, Link::ToAlbum);

        QVERIFY(import::Links::undo(*d, QStringLiteral("fleetwood mac"), QStringLiteral("rumours - live")));
        QCOMPARE(import::Links::load(*d).size(), qsizetype(0));
        QVERIFY(!import::Links::undo(*d, QStringLiteral("Fleetwood Mac"), QStringLiteral("Rumours (Live)")));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1);
    }

    // Reading links makes nothing: the preview reads on a read-only handle,
    // and a file nobody linked in stays as it was.
    void aFileWithoutLinksStaysUntouched()
    {
        TempProgramFolder f;
        {
            db::Database readOnly(f.dbPath(), QString(), {false, true});
            QCOMPARE(import::Links::load(readOnly).size(), qsizetype(0));
            QVERIFY(!import::Links::undo(readOnly, QStringLiteral("a"), QStringLiteral("b")));
        }
        QVERIFY(!hasLinkTable(f));
    }

    void theTableIsMadeInTheCallersTransaction_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("rolled back: no table") << false;
        QTest::newRow("committed: the table and the link") << true;
    }

    void theTableIsMadeInTheCallersTransaction()
    {
        QFETCH(bool, commit);
        TempProgramFolder f;
        {
            auto d = f.open();
            db::Transaction tx(*d);
            import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("B"), Link::LeftOut));
            if (commit)
                tx.commit();
        }
        QCOMPARE(hasLinkTable(f), commit);
        if (commit)
            QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 取り込みリンク")).toInt(), 1);
    }

    void linksComeBeforeNames_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<Match::Kind>("kind");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("linkIgnored");
        auto row = [](const char* name, const char* artist, const char* album, Match::Kind kind, qint64 id,
                      bool linked, bool ignored) {
            QTest::newRow(name) << QString::fromUtf8(artist) << QString::fromUtf8(album) << kind << id << linked
                                << ignored;
        };
        row("a link settles what the names leave ambiguous", "The Beatles", "Abbey Road (Remastered)", Match::One, 2,
            true, false);
        row("a romanised name", "Tatsuro Yamashita", "Big Wave", Match::One, 3, true, false);
        row("a variant character", "大瀧詠一", "A Long Vacation", Match::One, 4, true, false);
        row("new album", "Gamma", "Nowhere", Match::NewAlbum, 0, true, false);
        row("left out", "Delta", "Noise", Match::LeftOut, 0, true, false);
        row("no link: the names", "The Beatles", "Let It Be (2009 Remaster)", Match::One, 6, false, false);
        row("a link to a deleted album is passed over", "Beatles", "Let It Be (Remastered)", Match::One, 6, false,
            true);
        row("no link and no name", "Epsilon", "Unknown", Match::None, 0, false, false);
    }

    void linksComeBeforeNames()
    {
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(Match::Kind, kind);
        QFETCH(qint64, id);
        QFETCH(bool, linked);
        QFETCH(bool, linkIgnored);
        TempProgramFolder f;
        const QList<std::tuple<qint64, QString, QString>> albums = {
            {1, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles")},
            {2, QStringLiteral("Abbey Road (Super Deluxe Edition)"), QStringLiteral("The Beatles")},
            {3, QStringLiteral("BIG WAVE"), QStringLiteral("山下達郎")},
            {4, QStringLiteral("A LONG VACATION"), QStringLiteral("大滝詠一")},
            {5, QStringLiteral("Gone"), QStringLiteral("The Beatles")},
        };
        import::AlbumIndex index;
        for (const auto& [albumId, title, by] : albums) {
            addAlbum(f, albumId, title, by);
            if (albumId != 5)
                index.add(albumId, title, by, QString());
        }
        {
            auto d = f.open();
            using L = Link;
            for (const Link& l : {link(QStringLiteral("The Beatles"), QStringLiteral("Abbey Road (Remastered)"), L::ToAlbum, 2),
                                  link(QStringLiteral("Tatsuro Yamashita"), QStringLiteral("Big Wave"), L::ToAlbum, 3),
                                  link(QStringLiteral("大瀧詠一"), QStringLiteral("A Long Vacation"), L::ToAlbum, 4),
                                  link(QStringLiteral("Gamma"), QStringLiteral("Nowhere"), L::NewAlbum),
                                  link(QStringLiteral("Delta"), QStringLiteral("Noise"), L::LeftOut),
                                  link(QStringLiteral("Beatles"), QStringLiteral("Let It Be (Remastered)"), L::ToAlbum, 5)})
                import::Links::save(*d, l);
        }
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名) VALUES (6, ?, ?)"),
               {QStringLiteral("Let It Be"), QStringLiteral("The Beatles")});
        index.add(6, QStringLiteral("Let It Be"), QStringLiteral("The Beatles"), QString());
        f.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = 5"));

        auto d = f.open();
        const import::Links links = import::Links::load(*d);
        import::Matcher matcher(index, links);
        for (int twice = 0; twice < 2; ++twice) { // the second answer is the remembered one
            const Match m = matcher.match(artist, album);
            QCOMPARE(m.kind, kind);
            QCOMPARE(m.id, id);
            QCOMPARE(m.linked, linked);
            QCOMPARE(m.linkIgnored, linkIgnored);
        }
    }

    void aLinkToADeletedAlbumIsListedAsSuch()
    {
        TempProgramFolder f;
        addAlbum(f, 1, QStringLiteral("Kept"), QStringLiteral("A"));
        addAlbum(f, 2, QStringLiteral("Deleted"), QStringLiteral("A"));
        auto d = f.open();
        import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("Kept (Remastered)"), Link::ToAlbum, 1));
        import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("Deleted (Remastered)"), Link::ToAlbum, 2));
        import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("Out"), Link::LeftOut));
        d->exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = 2"));
        const QList<Link> list = import::Links::load(*d).list();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].album, QStringLiteral("Deleted (Remastered)"));
        QCOMPARE(list[0].albumGone, true);
        QCOMPARE(list[1].albumGone, false);
        QCOMPARE(list[2].albumGone, false);
    }

    void namesAreStoredAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        addOneLineHostileRows();
    }

    void namesAreStoredAsWritten()
    {
        QFETCH(QString, text);
        TempProgramFolder f;
        auto d = f.open();
        import::Links::save(*d, link(text, text + QStringLiteral(" (Deluxe)"), Link::LeftOut));
        const import::Links links = import::Links::load(*d);
        QCOMPARE(links.size(), qsizetype(1));
        QCOMPARE(links.list().first().artist, text);
        QCOMPARE(links.list().first().album, text + QStringLiteral(" (Deluxe)"));
        QVERIFY(links.find(text, text + QStringLiteral(" (Deluxe)")));
        QVERIFY(import::Links::undo(*d, text, text + QStringLiteral(" (Deluxe)")));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '音楽コレクション'")).toInt(), 1);
    }
};

NUPIA_TEST_MAIN(Test_links)
#include "tst_links.moc"
