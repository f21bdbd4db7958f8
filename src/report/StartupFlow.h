#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zurazado {

// Finds the password that opens the file: the one handed over by the main
// program, else none, else the owner's answers to the prompt. Every refusal
// is told through `tell`; nothing when the owner gives up or the file cannot
// be read at all.
struct StartupFlow {
    std::function<std::optional<QString>()> ask; // nullopt: the owner gave up
    std::function<void(const QString&)> tell;

    std::optional<QString> passwordFor(const QString& path, const std::optional<QString>& handedOver) const;
};

// The password the main program handed over: the whole content of the pipe
// named by `--password-fd N` (UTF-8), which is closed once read. nullopt
// when the program was started by hand, or the pipe cannot be read.
std::optional<QString> handedOverPassword(const QStringList& arguments);

// The file the program reads: NUDATA.mdb in the folder that holds it.
QString collectionPath(const QString& programFolder);

} // namespace zurazado
