#include "app/AppSetup.h"
#include "app/Application.h"
#include "app/EarlyStart.h"
#include "app/ZEBOKAMA.h"

#include <QFileInfo>

int main(int argc, char** argv)
{
    // The backup copy and its sync need no application object: they run
    // while the toolkit starts, and start-up waits for them before it opens
    // the file.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty())
        ZEBOKAMA::beginFirstSteps(program);
    nupia::Application app(argc, argv);
    nupia::setupApplication(app);
    return ZEBOKAMA::Main();
}
