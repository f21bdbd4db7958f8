/*
 * Tests the cover-image preparation in the covers module: prepareCover on raw bytes,
 * prepareCoverFile on a path and prepareCoverImage on an in-memory QImage. Helpers in the
 * anonymous namespace build inputs by encoding solid-colour pictures with QImageWriter, or by
 * assembling a PNG chunk by chunk with its own CRC. Each data row either expects a failure with an
 * exact owner-facing message, or a success with given dimensions and output format plus a readable
 * image and a JPEG thumbnail. The peak resident size is read before and after each decode to check
 * that memory stays bounded, and a final case runs eight decodes on threads at once.
 */
#include "covers/CoverImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <sys/resource.h>

using namespace nupia;

namespace {

// Encodes the image in memory through a QBuffer; a failed write aborts the whole test run with
// qFatal, since every data row depends on these bytes.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot write %s: %s", format, qPrintable(writer.errorString()));
    return out;
}

// The default format has no alpha channel, so most rows start from an opaque picture that the
// preparation is expected to turn into JPEG.
QImage picture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(QColor(200, 40, 90));
    return image;
}

// Bitwise CRC-32 with the reflected polynomial 0xedb88320, starting from all ones and inverted at
// the end, as PNG chunk checksums require.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only on a set bit, with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk as a big-endian length of the data alone, the four-letter type plus the
// data, and a CRC over type plus data only.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray length(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return length + body + crc;
}

// A PNG whose header says 20,000 × 20,000 pixels (one bit each) over a few
// kilobytes of compressed rows: what it claims, not its size, is the danger.
QByteArray hugeDimensionPng()
{
    const int side = 20000;
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 1; // bit depth
    header[9] = 0; // greyscale
    // Each row is one filter byte plus 20000 / 8 = 2500 bytes of one-bit pixels, so 20000 × 2501 =
    // 50,020,000 zero bytes, which compress to a few kilobytes.
    const QByteArray rows(side * (1 + side / 8), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4); // qCompress puts the length first
    // The eight-byte PNG signature, then IHDR, one IDAT and an empty IEND; the length field of
    // IEND is zero.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", {});
}

// ru_maxrss is a high-water mark in kilobytes on Linux, so it only grows; a difference between two
// readings shows how far a call raised the peak.
long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// Each slot with a _data twin runs once per row added there; QFETCH reads the row's columns by
// name.
class Test_cover_image : public QObject {
    Q_OBJECT
private slots:
    // What any picture that comes in becomes, or the owner's message.
    void prepared_data()
    {
        // An empty message means success is expected; a non-empty one means failure with exactly
        // that text, and size and format then stay empty.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("format");

        const QString notImage = QStringLiteral("画像として読めません。");
        QTest::newRow("0 bytes: the owner is told") << QByteArray() << QStringLiteral("画像として読めません。データが空です。")
                                                   << QSize() << QString();
        QTest::newRow("a text file is no image") << QByteArray("タイトル,アーティスト\nA,B\n").repeated(50) << notImage
                                                 << QSize() << QString();
        QTest::newRow("random bytes are no image") << QByteArray(4096, '\x5a') << notImage << QSize() << QString();
        // 70 MB is above the 64 MB limit the message names; the bytes are allocated here, before
        // the peak is measured, so they do not count against the bound.
        QTest::newRow("more than 64 MB is refused unread") << QByteArray(70 * 1024 * 1024, '\xff')
                                                            << QStringLiteral("画像のデータが大きすぎます（64 MB まで）。")
                                                            << QSize() << QString();
        // The file is small, but decoding 20,000 × 20,000 pixels would need a large buffer; the
        // row expects a refusal from the header alone.
        QTest::newRow("20000 x 20000 PNG header: refused, never allocated")
            << hugeDimensionPng() << QStringLiteral("画像が大きすぎて読めません（20000 × 20000 ピクセル）。") << QSize()
            << QString();
        const QByteArray jpeg = encoded(picture(1800, 1200), "JPEG");
        // Half of the JPEG is cut off; the row still expects a 1200 × 800 result, the 1800 × 1200
        // picture scaled by two thirds.
        QTest::newRow("truncated JPEG: what arrived, scaled, or the message")
            << jpeg.left(jpeg.size() / 2) << QString() << QSize(1200, 800) << QStringLiteral("JPEG");
        // 4000 × 3000 scaled so the longer side is 1200 gives 1200 × 900.
        QTest::newRow("large JPEG decoded scaled to 1200 px") << encoded(picture(4000, 3000), "JPEG") << QString()
                                                              << QSize(1200, 900) << QStringLiteral("JPEG");
        // 600 × 2400 has its longer side vertical; a factor of one half gives 300 × 1200.
        QTest::newRow("tall PNG scaled on its longer side") << encoded(picture(600, 2400), "PNG") << QString()
                                                            << QSize(300, 1200) << QStringLiteral("JPEG");
        QTest::newRow("small picture kept at its size") << encoded(picture(320, 200), "PNG") << QString()
                                                        << QSize(320, 200) << QStringLiteral("JPEG");
        // A fill with alpha 100 leaves every pixel partly transparent, which the row expects to
        // keep as PNG.
        QImage clear = picture(400, 400, QImage::Format_ARGB32);
        clear.fill(QColor(0, 0, 255, 100));
        QTest::newRow("PNG with transparency stays PNG") << encoded(clear, "PNG") << QString() << QSize(400, 400)
                                                         << QStringLiteral("PNG");
        // ARGB32 filled with an opaque colour has an alpha channel but no transparent pixel, and
        // the row expects JPEG.
        QTest::newRow("PNG with an opaque alpha channel becomes JPEG")
            << encoded(picture(400, 400, QImage::Format_ARGB32), "PNG") << QString() << QSize(400, 400)
            << QStringLiteral("JPEG");
        // 1300 × 650 scaled to a longer side of 1200 gives 1200 × 600; this row needs a Qt image
        // plugin that can write WebP.
        QTest::newRow("WebP") << encoded(picture(1300, 650), "WEBP") << QString() << QSize(1200, 600)
                              << QStringLiteral("JPEG");
        // A GIF given as Base64, which the row expects to come out as a 1 × 1 JPEG.
        QTest::newRow("GIF") << QByteArray::fromBase64("R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs=") << QString()
                             << QSize(1, 1) << QStringLiteral("JPEG");
    }
    void prepared()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        QFETCH(QSize, size);
        QFETCH(QString, format);
        // The peak is read just before the call, so only growth caused by prepareCover itself is
        // measured; 320 * 1024 KB is 320 MiB.
        const long peakBefore = peakKilobytes();
        QString error;
        const auto c = covers::prepareCover(data, &error);
        // Bounded by what the program affords (the data itself aside).
        QVERIFY2(peakKilobytes() - peakBefore < 320 * 1024, "a decode took more than its allocation limit");
        // A failure row returns early: no cover may be produced, and the error text must match
        // exactly.
        if (!message.isEmpty()) {
            QVERIFY(!c);
            QCOMPARE(error, message);
            return;
        }
        // The error text is shown if an expected success fails.
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(QSize(c->width, c->height), size);
        QCOMPARE(c->format, format);
        QImage image;
        // Checks that the stored bytes really decode in the format the cover claims, with the same
        // size as its width and height fields.
        QVERIFY(image.loadFromData(c->image, qPrintable(format)));
        QCOMPARE(image.size(), size);
        QImage thumb;
        QVERIFY(thumb.loadFromData(c->thumb, "JPEG"));
        QVERIFY(thumb.width() <= 256 && thumb.height() <= 256);
        // The thumbnail's longer side is 256, or the image's own longer side when that is smaller;
        // for 320 × 200 it is 256, for the 1 × 1 GIF it is 1.
        QCOMPARE(qMax(thumb.width(), thumb.height()), qMin(256, qMax(size.width(), size.height())));
    }

    // A byte count of -1 means that no file is created.
    void fromAFile_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("0-byte file") << qint64(0) << QStringLiteral("画像として読めません。データが空です。");
        QTest::newRow("70 MB file refused before it is read") << qint64(70) * 1024 * 1024
                                                              << QStringLiteral("画像のファイルが大きすぎます（64 MB まで）。");
        QTest::newRow("missing file") << qint64(-1) << QStringLiteral("画像のファイルがありません。");
    }
    void fromAFile()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.jpg"));
        // The file is created only for a count of zero or more; with -1 the path stays absent.
        if (bytes >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(bytes)); // sparse: no disk taken
        }
        QString error;
        // Each of these rows must fail with its message, the 70 MB one by size before any read.
        QVERIFY(!covers::prepareCoverFile(path, &error));
        QCOMPARE(error, message);
    }

    // A 2400 × 2400 PNG on disk is read and scaled to 1200 × 1200.
    void aGoodFileIsRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("folder.png"));
        QVERIFY(picture(2400, 2400).save(path, "PNG"));
        QString error;
        const auto c = covers::prepareCoverFile(path, &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(QSize(c->width, c->height), QSize(1200, 1200));
    }

    void pastedImage_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QSize>("size");
        // An invalid expected size marks the null image as a failure row.
        QTest::newRow("null image") << QImage() << QSize();
        QTest::newRow("large paste scaled") << picture(3000, 1500) << QSize(1200, 600);
    }
    void pastedImage()
    {
        QFETCH(QImage, image);
        QFETCH(QSize, size);
        QString error;
        const auto c = covers::prepareCoverImage(image, &error);
        // Success must match exactly whether an expected size was given; a failure must carry the
        // general unreadable-image message.
        QCOMPARE(bool(c), size.isValid());
        if (c)
            QCOMPARE(QSize(c->width, c->height), size);
        else
            QCOMPARE(error, QStringLiteral("画像として読めません。"));
    }

    // Imports prepare covers on both cores at once.
    void preparedOnSeveralThreadsAtOnce()
    {
        // 2000 × 1000 is expected to come out as 1200 × 600 on every thread.
        const QByteArray jpeg = encoded(picture(2000, 1000), "JPEG");
        // Each slot starts as an invalid QSize, so a thread whose decode failed leaves a value
        // that fails the comparison below.
        QList<QSize> sizes(8);
        QList<QThread*> threads;
        for (int i = 0; i < sizes.size(); ++i) {
            // The lambda captures jpeg and sizes by reference; this is sound only because every
            // thread is waited for before either leaves scope. Each thread writes its own index i,
            // so no two threads touch the same slot.
            threads << QThread::create([&, i] {
                QString error;
                if (auto c = covers::prepareCover(jpeg, &error))
                    sizes[i] = QSize(c->width, c->height);
            });
            threads.last()->start();
        }
        // Waiting before deleting is required, since deleting a running QThread is an error.
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
        for (const QSize& s : sizes)
            QCOMPARE(s, QSize(1200, 600));
    }
};

QTEST_MAIN(Test_cover_image)
#include "tst_cover_image.moc"
