#include "support/TestSupport.h"

class Test_startup : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_startup)
#include "tst_startup.moc"
