#include "support/TestSupport.h"

class Test_database : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

NUPIA_TEST_MAIN(Test_database)
#include "tst_database.moc"
