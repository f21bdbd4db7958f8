#include "support/TestSupport.h"

class Test_cd_kyoku : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_cd_kyoku)
#include "tst_cd_kyoku.moc"
