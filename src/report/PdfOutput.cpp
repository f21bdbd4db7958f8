/*
 * Sends a PageLayout to a PDF file or a printer through the same page loop, paintAll. The PDF path
 * works at the layout's own unit, so nothing is scaled; the printer path scales the A4 sheet to
 * the paper. A cancel answered by the progress callback surfaces as Cancelled out of paintAll.
 * Each caller ends its painter and discards or aborts the output before rethrowing.
 */
#include "PdfOutput.h"

#include "PageLayout.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace zurazado {

namespace {

void paintAll(const PageLayout& layout, QPagedPaintDevice& device, QPainter& painter, double scale,
              const Progress& progress)
{
    painter.scale(scale, scale);
    for (int i = 0; i < layout.pageCount(); ++i) {
        // The device already starts on a page, so a new one is opened only between pages.
        if (i > 0)
            device.newPage();
        layout.paint(painter, i);
        // Progress is reported at pages 0, 10, 20 and so on, and once more with done equal to the
        // total at the end.
        if (i % 10 == 0)
            report(progress, i, layout.pageCount());
    }
    report(progress, layout.pageCount(), layout.pageCount());
}

} // namespace

void PdfOutput::save(const PageLayout& layout, const QString& path, const Progress& progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    {
        QPdfWriter writer(&file);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        writer.setResolution(720); // the layout's own unit: nothing is scaled
        writer.setTitle(layout.document().title);
        writer.setCreator(QStringLiteral("ZURAZADO"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("PDF writer did not start");
        // Any failure, a cancel included, ends the painter and discards the temporary file, so the
        // target at `path` stays as it was.
        try {
            paintAll(layout, writer, painter, 1.0, progress);
        } catch (...) {
            painter.end();
            file.cancelWriting();
            throw;
        }
        painter.end();
    }
    if (!file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

void PdfOutput::print(const PageLayout& layout, QPrinter& printer, const Progress& progress)
{
    printer.setFullPage(true);
    printer.setDocName(layout.document().title);
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("printer did not start");
    const QRectF paper = printer.pageLayout().fullRectPixels(printer.resolution());
    // Fits the sheet to the paper in printer pixels. For A4 at 600 dpi the full rect is about
    // 4961×7016 pixels, so both ratios come out near 0.833, that is 600/720.
    const double scale = qMin(paper.width() / PageLayout::pageSize().width(),
                              paper.height() / PageLayout::pageSize().height());
    try {
        paintAll(layout, printer, painter, scale, progress);
    } catch (const Cancelled&) {
        printer.abort();
        painter.end();
        throw;
    }
    painter.end();
}

} // namespace zurazado
