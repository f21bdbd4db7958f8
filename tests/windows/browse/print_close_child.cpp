// A second process for the closing test of 音楽コレクション表示.
//   print_close_child <program folder> <first album> <last album>
// For each album in turn: opens the window, types into four fields and
// closes it, which stores them. Says "go" before the first album.
#include "app/AppSetup.h"
#include "state/AppState.h"
#include "windows/browse/CD_PRINT.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>

using namespace nupia;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setupApplication(app);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 4)
        return 2;
    ZEBOKAMA::APP_DIR = QString::fromUtf8(argv[1]);
    ZEBOKAMA::DB_NAME = QDir(ZEBOKAMA::APP_DIR).filePath(QStringLiteral("NUDATA.mdb"));
    std::printf("go\n");
    std::fflush(stdout);
    for (qint64 album = QByteArray(argv[2]).toLongLong(); album <= QByteArray(argv[3]).toLongLong(); ++album) {
        ZEBOKAMA::SEL_ID = album;
        auto* w = Form::show<CD_PRINT>();
        const QString mark = QStringLiteral("新%1").arg(album);
        for (int i : {1, 5, 10})
            w->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i))->setText(i == 10 ? QString::number(album)
                                                                                          : mark);
        w->findChild<QPlainTextEdit*>(QStringLiteral("Text1(11)"))->setPlainText(mark);
        if (!w->close())
            return 1;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    return 0;
}
