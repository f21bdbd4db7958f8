#include "app/AppSetup.h"
#include "app/Application.h"
#include "app/ZEBOKAMA.h"

int main(int argc, char** argv)
{
    nupia::Application app(argc, argv);
    nupia::setupApplication(app);
    return ZEBOKAMA::Main();
}
