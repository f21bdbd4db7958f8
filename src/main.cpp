#include "app/AppSetup.h"
#include "app/ZEBOKAMA.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    nupia::setupApplication(app);
    return ZEBOKAMA::Main();
}
