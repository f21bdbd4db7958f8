#pragma once

#include "Progress.h"
#include "ReportBuilder.h"
#include "ReportFile.h"

#include <QWidget>
#include <memory>

class QListWidget;
class QPushButton;

namespace zurazado {

class PageLayout;
class ReportRun;
class PagePreview;
class ReportOptionsPanel;

// The report program's window: the list of reports, the choices of the one
// selected, its pages, and the ways to get it out (printer, PDF, CSV).
class ReportWindow : public QWidget {
    Q_OBJECT
public:
    ReportWindow(const ReportFile& file, const QString& programFolder, QWidget* parent = nullptr);
    ~ReportWindow() override;

    void selectReport(ReportKind kind);
    ReportKind currentReport() const;
    ReportOptionsPanel* optionsPanel() const { return m_options; }
    PagePreview* preview() const { return m_preview; }

    // What the buttons do once they know where to write; false after a
    // message, a cancel or a failure.
    bool showReport();
    bool savePdf(const QString& path);
    bool saveCsv(const QString& path);
    bool exportAll(const QString& folder);

    // Tests answer the progress here instead of a progress dialog.
    void setProgressHook(Progress hook) { m_progressHook = std::move(hook); }

signals:
    void cancelAsked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool ensureReport();
    bool makeReport(bool tell);
    bool run(const QString& label, const std::function<void(const Progress&)>& task);
    void loadYears();
    void selectionChanged();
    void printReport();
    void askPdf();
    void askCsv();
    void askExportAll();

    ReportFile m_file;
    QString m_folder;
    QListWidget* m_list;
    ReportOptionsPanel* m_options;
    PagePreview* m_preview;
    QWidget* m_side;
    bool m_running = false;
    bool m_closeAsked = false;
    bool m_stale = true;
    Progress m_progressHook;
    std::unique_ptr<ReportRun> m_making; // kept until its thread ends when cancelled
};

} // namespace zurazado
