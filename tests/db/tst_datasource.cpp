#include "support/TestSupport.h"

class Test_datasource : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_datasource)
#include "tst_datasource.moc"
