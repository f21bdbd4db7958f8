#include "support/TestSupport.h"

class Test_bound_controls : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_bound_controls)
#include "tst_bound_controls.moc"
