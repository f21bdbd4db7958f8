#pragma once

#include "Progress.h"

#include <QString>

class QPagedPaintDevice;
class QPrinter;

namespace zurazado {

class PageLayout;

struct PdfOutput {
    // Writes every page as an A4 PDF with its fonts embedded. The file appears
    // only when complete. Throws Cancelled, or std::runtime_error when the
    // file cannot be written.
    static void save(const PageLayout& layout, const QString& path, const Progress& progress = {});
    // Sends every page to a printer set up by the print dialog, scaled to its paper.
    static void print(const PageLayout& layout, QPrinter& printer, const Progress& progress = {});
};

} // namespace zurazado
