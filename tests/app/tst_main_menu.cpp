#include "support/TestSupport.h"

class Test_main_menu : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_main_menu)
#include "tst_main_menu.moc"
