#include "app/AppSetup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QTranslator>

namespace nupia {

QIcon programIcon()
{
    // A disc with a note: drawn here so that no image file has to travel.
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient g(size * 0.4, size * 0.4, size * 0.6);
        g.setColorAt(0, QColor(230, 240, 255));
        g.setColorAt(1, QColor(120, 150, 210));
        p.setBrush(g);
        p.setPen(QPen(QColor(40, 60, 120), qMax(1.0, size / 24.0)));
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(size / 2.0, size / 2.0), size / 8.0, size / 8.0);
        QFont f(QStringLiteral("IPAPGothic"));
        f.setPixelSize(qMax(8, size / 2));
        p.setFont(f);
        p.setPen(QColor(200, 30, 60));
        p.drawText(QRectF(0, 0, size, size * 0.55), Qt::AlignCenter, QStringLiteral("♪"));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void setupApplication(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt);

    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"));
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSize(9);
    QApplication::setFont(font);
    QApplication::setWindowIcon(programIcon());
    QApplication::setApplicationName(QStringLiteral("ヌーピア"));
}

} // namespace nupia
