#include "support/TestSupport.h"
#include "windows/registration/CD_WRITE.h"
#include "app/ZEBOKAMA.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

using namespace nupia;

class Test_cd_write : public QObject {
    Q_OBJECT
private slots:
    void explore()
    {
        test::TempProgramFolder folder;
        test::MessageRecorder messages;
        auto* w = Form::show<CD_WRITE>();
        qDebug() << "active immediately" << (QApplication::activeWindow() == w);
        bool ok = QTest::qWaitForWindowActive(w);
        qDebug() << "waited" << ok << w->Label1->text() << messages.texts();
        auto db = folder.open();
        qDebug() << db->scalar("SELECT count(*) FROM 音楽コレクション") << db->scalar("SELECT count(*) FROM 収録曲");
        QWidget other; other.show(); other.activateWindow();
        qDebug() << "other" << QTest::qWaitForWindowActive(&other);
        w->activateWindow();
        qDebug() << "back" << QTest::qWaitForWindowActive(w);
        qDebug() << db->scalar("SELECT count(*) FROM 音楽コレクション") << QApplication::focusWidget();
        QTest::mouseClick(w->Text1, Qt::LeftButton);
        qDebug() << QApplication::focusWidget();
        test::closeAllWindows();
    }
};

NUPIA_TEST_MAIN(Test_cd_write)
#include "tst_cd_write.moc"
