// The stream TagLib reads the owner's files through: every read gives the
// file's own bytes, wherever it starts and however long it is.
#include "import/music/ReadStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>

using nupia::import::music::ReadStream;

// Reads: where from the start, how much.
using Reads = QList<std::pair<long, long>>;
Q_DECLARE_METATYPE(Reads)

class Test_read_stream : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_bytes;
    QString m_path;

private slots:
    void initTestCase()
    {
        // Bytes that tell their place, so that a read from a wrong offset shows.
        m_bytes.resize(300 * 1024 + 17);
        for (qsizetype i = 0; i < m_bytes.size(); ++i)
            m_bytes[i] = char((i * 7 + i / 251) & 0xFF);
        m_path = m_dir.filePath(QStringLiteral("a.bin"));
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(m_bytes), m_bytes.size());
    }

    void readsAsTheFileHoldsThem_data()
    {
        QTest::addColumn<Reads>("reads");
        const long size = 300 * 1024 + 17;
        QTest::newRow("head, then the end, then the head again")
            << Reads{{0, 10}, {size - 128, 128}, {10, 20}, {size - 10, 10}};
        QTest::newRow("across the first window's end") << Reads{{0, 4}, {65530, 20}};
        QTest::newRow("one read larger than a window") << Reads{{100, 200 * 1024}, {0, 8}};
        QTest::newRow("three places in turn, two windows")
            << Reads{{0, 8}, {150000, 8}, {size - 8, 8}, {0, 8}, {150004, 8}};
        QTest::newRow("past the end: what there is") << Reads{{size - 5, 100}, {size + 10, 4}};
    }

    void readsAsTheFileHoldsThem()
    {
        QFETCH(Reads, reads);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        ReadStream stream(fd, long(m_bytes.size()));
        QCOMPARE(stream.length(), long(m_bytes.size()));
        for (const auto& [from, length] : reads) {
            stream.seek(from);
            const TagLib::ByteVector got = stream.readBlock(static_cast<unsigned long>(length));
            const QByteArray want = m_bytes.mid(qMin<qsizetype>(from, m_bytes.size()), length);
            QCOMPARE(QByteArray(got.data(), got.size()), want);
            // Past the end nothing is read and the place stays, as with a FILE.
            QCOMPARE(stream.tell(), from + long(want.size()));
        }
        stream.seek(-4, TagLib::IOStream::End);
        stream.seek(2, TagLib::IOStream::Current);
        const TagLib::ByteVector last = stream.readBlock(10);
        QCOMPARE(QByteArray(last.data(), last.size()), m_bytes.right(2));
    }
};

QTEST_GUILESS_MAIN(Test_read_stream)
#include "tst_read_stream.moc"
