#include "support/TestSupport.h"

class Test_cd_write : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_cd_write)
#include "tst_cd_write.moc"
