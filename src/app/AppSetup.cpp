/*
 * Prepares the Qt application before any window opens: a Japanese default locale, Qt's own
 * Japanese translation when found, the MS font names the windows ask for mapped onto IPA faces, a
 * 9-point default font, and the program's icon and name.
 */
#include "app/AppSetup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace nupia {

QIcon programIcon()
{
    // The same file as the menu entry's icon, so the two never differ.
    return QIcon(QStringLiteral(":/icons/nupia.svg"));
}

void setupApplication(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* qt = new QTranslator(&app);
    // When the qtbase file is missing, the translator is not installed and Qt's English texts
    // remain; app still owns it.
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
