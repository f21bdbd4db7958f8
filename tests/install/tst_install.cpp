#include "support/TestSupport.h"

class Test_install : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_install)
#include "tst_install.moc"
