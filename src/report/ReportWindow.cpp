/*
 * Lets the user pick a report kind, set its options, see its pages and send them to a printer, a
 * PDF, a CSV file or a CSV export of every table. Building a report and each output run off the
 * GUI thread while a nested QEventLoop keeps the window painting. Results and progress come back
 * as events queued to a stack QObject, and the side panel is disabled meanwhile. A change of
 * selection or options marks the shown report stale, so an output rebuilds it first. A close asked
 * during a task cancels the task and is issued again once the task ends.
 */
#include "ReportWindow.h"

#include "HelpTopic.h"
#include "Notice.h"
#include "PageLayout.h"
#include "PagePreview.h"
#include "PdfOutput.h"
#include "ReportOptionsPanel.h"
#include "ReportRun.h"
#include "TableExport.h"
#include "db/Database.h"
#include "db/DateText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

using nupia::db::DbError;

namespace zurazado {

namespace {

// Message for a database error: a fixed first line, then CRLF, then the engine's reason.
QString cannotRead(const QString& why)
{
    return QStringLiteral("データベースを読めませんでした。\r\n") + why;
}

// Shown only when a task lasts; the pages stay usable behind it.
void setUpProgress(QProgressDialog& dialog)
{
    dialog.setWindowTitle(notice::caption());
    dialog.setWindowModality(Qt::NonModal);
    // With 400 ms minimum duration a task that ends sooner never shows the dialog at all.
    dialog.setMinimumDuration(400);
    // Neither closing nor resetting at the maximum: the dialog stays until the caller's stack
    // frame destroys it, even if progress reaches 100% before the work ends.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
}

// The value of a task's progress, when it is known.
void showProgress(QProgressDialog& dialog, qint64 done, qint64 total)
{
    // Only a positive total that fits in int sets a range; otherwise the 0..0 range stays and the
    // dialog shows a busy bar. For example, total -1 (unknown) stays busy, and done 120 of total
    // 100 is clamped to show 100.
    if (total > 0 && total <= std::numeric_limits<int>::max()) {
        dialog.setMaximum(int(total));
        dialog.setValue(int(qMin(done, total)));
    }
}

// The path is shown with the platform's separators between 『』, then the reason on its own line.
QString cannotWrite(const QString& path, const QString& why)
{
    return QStringLiteral("ファイルに保存できませんでした。\r\n『") + QDir::toNativeSeparators(path)
        + QStringLiteral("』\r\n") + why;
}

} // namespace

// Defined here, where ReportRun is a complete type, so that the unique_ptr member can be
// destroyed; the header only forward-declares it.
ReportWindow::~ReportWindow() = default;

ReportWindow::ReportWindow(const ReportFile& file, const QString& programFolder, QWidget* parent)
    : QWidget(parent), m_file(file), m_folder(programFolder), m_list(new QListWidget(this)),
      m_options(new ReportOptionsPanel(this)), m_preview(new PagePreview(this))
{
    setObjectName(QStringLiteral("ZURAZADO"));
    setWindowTitle(notice::caption());
    m_list->setObjectName(QStringLiteral("ReportList"));
    for (ReportKind k : ReportBuilder::kinds())
        m_list->addItem(ReportBuilder::title(k));
    // The list height is one row's height times the number of kinds plus 8 px, so every kind shows
    // without scrolling.
    m_list->setFixedHeight(m_list->sizeHintForRow(0) * int(ReportBuilder::kinds().size()) + 8);

    // Creates a named side button whose click calls a member slot of this window.
    auto button = [this](const char* name, const QString& caption, void (ReportWindow::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    // All controls sit in m_side so that one setEnabled(false) locks every choice and output while
    // a task runs.
    m_side = new QWidget(this);
    auto* side = new QVBoxLayout(m_side);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(m_list);
    side->addWidget(m_options);
    auto* show = new QPushButton(QStringLiteral("表示"), this);
    show->setObjectName(QStringLiteral("ShowButton"));
    connect(show, &QPushButton::clicked, this, [this] { showReport(); });
    side->addWidget(show);
    side->addWidget(button("PrintButton", QStringLiteral("印刷"), &ReportWindow::printReport));
    side->addWidget(button("PdfButton", QStringLiteral("PDF保存"), &ReportWindow::askPdf));
    side->addWidget(button("CsvButton", QStringLiteral("CSV保存"), &ReportWindow::askCsv));
    side->addWidget(button("ExportAllButton", QStringLiteral("全データCSV出力"), &ReportWindow::askExportAll));
    side->addStretch(1);
    auto* help = new QPushButton(QStringLiteral("ヘルプ"), this);
    help->setObjectName(QStringLiteral("HelpButton"));
    connect(help, &QPushButton::clicked, this, [this] { HelpTopic::show(this, m_folder); });
    side->addWidget(help);
    auto* quit = new QPushButton(QStringLiteral("終了"), this);
    quit->setObjectName(QStringLiteral("CloseButton"));
    // Quitting goes through close(), so closeEvent can cancel a running task instead of leaving it
    // behind.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    side->addWidget(quit);
    auto* box = new QHBoxLayout(this);
    box->addWidget(m_side);
    box->addWidget(m_preview, 1);

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { HelpTopic::show(this, m_folder); });
    connect(m_list, &QListWidget::currentRowChanged, this, &ReportWindow::selectionChanged);
    // A change of options only marks the report stale; nothing is rebuilt until 表示 or an output
    // asks for it.
    connect(m_options, &ReportOptionsPanel::changed, this, [this] { m_stale = true; });
    resize(1000, 760);
    // Years are loaded before row 0 is chosen, so the first report already sees them; choosing row
    // 0 queues that report, which runs once the event loop turns and the window is visible.
    loadYears();
    m_list->setCurrentRow(0);
}

void ReportWindow::loadYears()
{
    try {
        auto db = m_file.open();
        m_options->setYears(ReportBuilder::listeningYears(*db));
    } catch (const DbError& e) {
        notice::error(this, cannotRead(e.message()));
    }
}

void ReportWindow::selectReport(ReportKind kind)
{
    // A kind not in the list gives index -1 and clears the selection; currentReport then falls
    // back to the first kind.
    m_list->setCurrentRow(int(ReportBuilder::kinds().indexOf(kind)));
}

ReportKind ReportWindow::currentReport() const
{
    return ReportBuilder::kinds().value(qMax(0, m_list->currentRow()));
}

void ReportWindow::selectionChanged()
{
    // The panel is switched and the report marked stale at once; the build itself is queued so the
    // row change finishes first.
    m_options->showFor(currentReport());
    m_stale = true;
    // The chosen report shows at once, with its choices as they stand; one
    // that still needs a choice (an album) waits for 表示.
    QMetaObject::invokeMethod(this, [this] {
        // Skipped while a task runs, when an earlier queued call has already built it (stale
        // cleared), or while the window is hidden; makeReport(false) stays silent for an album
        // report still without an ID.
        if (!m_running && m_stale && isVisible())
            makeReport(false);
    }, Qt::QueuedConnection);
}

bool ReportWindow::run(const QString& label, const std::function<void(const Progress&)>& task)
{
    // The task (a PDF, a print, a CSV, the export) runs on a thread of its
    // own, so the window goes on painting and answering; a cancel stops it
    // at its next step. While it runs the choices and outputs take no input,
    // but the pages can be looked at; closing the window cancels first.
    QProgressDialog dialog(label, QStringLiteral("キャンセル"), 0, 0, this);
    setUpProgress(dialog);
    QEventLoop loop;
    QObject relay; // what the thread posts goes with it
    std::atomic<bool> cancel{false};
    // posted keeps at most one progress update queued. The worker sets it when posting, and the
    // GUI lambda clears it before reading done and total, so thousands of steps between two turns
    // of the loop post one event that shows the latest values.
    std::atomic<bool> posted{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{-1};
    auto progressShown = [&] {
        posted = false;
        showProgress(dialog, done, total);
    };
    connect(&dialog, &QProgressDialog::canceled, &relay, [&] { cancel = true; });
    connect(this, &ReportWindow::cancelAsked, &relay, [&] { cancel = true; });
    // The hook is copied so the worker reads its own copy and not m_progressHook, which
    // setProgressHook may replace on this thread.
    const Progress hook = m_progressHook;
    std::exception_ptr failure; // set by the thread before it posts its end
    m_side->setEnabled(false);
    m_running = true;
    std::thread worker([&] {
        try {
            task([&](qint64 d, qint64 t) {
                done = d;
                total = t;
                if (!posted.exchange(true))
                    QMetaObject::invokeMethod(&relay, progressShown, Qt::QueuedConnection);
                // The answer tells the task whether to go on: false once cancel is set or the hook
                // returns false.
                return !cancel && (!hook || hook(d, t));
            });
        } catch (...) {
            // Any exception is caught and carried to this thread to be rethrown after join; one
            // escaping a std::thread would call std::terminate.
            failure = std::current_exception();
        }
        // The quit is queued after any progress already posted, so those events are handled before
        // the loop ends.
        QMetaObject::invokeMethod(&relay, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker has already posted its last event, so join waits only for the thread to exit.
    worker.join();
    m_side->setEnabled(true);
    m_running = false;
    // A close refused during the task is sent again, queued, now that m_running is false and
    // closeEvent will accept it.
    if (m_closeAsked)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // Cancelled ends quietly and a DbError gets a message unless the window is closing; any other
    // exception, such as std::runtime_error, leaves run for the caller to report.
    try {
        if (failure)
            std::rethrow_exception(failure);
        return true;
    } catch (const Cancelled&) {
        return false;
    } catch (const DbError& e) {
        if (!m_closeAsked)
            notice::error(this, cannotRead(e.message()));
        return false;
    }
}

void ReportWindow::closeEvent(QCloseEvent* event)
{
    // While a task runs, the close is refused, the task is told to cancel, and run or makeReport
    // closes the window again when it ends.
    if (m_running) {
        m_closeAsked = true;
        emit cancelAsked();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool ReportWindow::showReport()
{
    return makeReport(true);
}

bool ReportWindow::makeReport(bool tell)
{
    const ReportKind kind = currentReport();
    const ReportOptions options = m_options->options();
    // An album detail for one album with no positive ID (for example 0) builds nothing; only the
    // 表示 path (tell true) says so.
    if (kind == ReportKind::AlbumDetail && options.scope == ReportOptions::OneAlbum && options.albumId <= 0) {
        if (tell)
            notice::error(this, QStringLiteral("アルバムIDを入力して下さい。"));
        return false;
    }
    // The file is copied and read and the report computed on a thread of its
    // own; here its parts are laid out as they come, the first pages shown
    // as soon as they are complete, while the window goes on answering.
    const auto previous = m_preview->layoutPages();
    m_making.reset(); // a making cancelled before ends here
    // The report gets today's date as slash-date text.
    m_making = std::make_unique<ReportRun>(kind, options, nupia::db::dates::slashDate(QDate::currentDate()));
    ReportRun* making = m_making.get();
    QProgressDialog dialog(QStringLiteral("レポートを作成しています…"), QStringLiteral("キャンセル"), 0, 0, this);
    setUpProgress(dialog);
    QEventLoop loop;
    QObject relay; // what the thread posts goes with it
    ReportRun::State state = ReportRun::State::Running;
    // shown: whether the preview has switched to the new layout; until then it keeps the previous
    // pages.
    bool shown = false;
    auto takeParts = [&] {
        state = making->take();
        if (state == ReportRun::State::Running || state == ReportRun::State::Done) {
            // The first take with no complete page leaves the old pages up; once completePages
            // reaches 1 the preview switches, and later takes only tell it that pages were added.
            if (!shown && making->layout()->completePages() >= 1) {
                m_preview->setLayoutPages(making->layout());
                shown = true;
            } else if (shown) {
                m_preview->pagesAdded();
            }
            showProgress(dialog, making->done(), making->total());
        }
        // Any state but Running (Done, Failed, or Cancelled from take) ends the nested loop.
        if (state != ReportRun::State::Running)
            loop.quit();
    };
    auto cancelled = [&] {
        making->cancel();
        // State is forced to Cancelled so that the restore path below runs even if the worker
        // finished meanwhile.
        state = ReportRun::State::Cancelled;
        loop.quit();
    };
    connect(&dialog, &QProgressDialog::canceled, &relay, cancelled);
    connect(this, &ReportWindow::cancelAsked, &relay, cancelled);
    m_side->setEnabled(false);
    m_running = true;
    // The notifier only posts takeParts to relay, so every part is taken and laid out on this
    // thread.
    making->start(m_file, [&relay, &takeParts] { QMetaObject::invokeMethod(&relay, takeParts, Qt::QueuedConnection); },
                  m_progressHook);
    loop.exec();
    m_side->setEnabled(true);
    m_running = false;
    if (m_closeAsked)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // m_making is not released on this path; it lives until the next makeReport resets it or the
    // window is destroyed.
    if (state != ReportRun::State::Done) {
        // The thread stops at its next step; the report shown before is back at once.
        making->cancel();
        m_preview->setLayoutPages(previous);
        if (state == ReportRun::State::Failed && !m_closeAsked)
            notice::error(this, cannotRead(making->failure()));
        return false;
    }
    // A report that never had a complete page while running, such as a short or empty one, is
    // shown here at the end.
    if (!shown)
        m_preview->setLayoutPages(making->layout());
    else
        m_preview->pagesAdded();
    m_making.reset();
    // Only a finished build clears m_stale, so outputs reuse these pages until a selection or
    // option changes.
    m_stale = false;
    return true;
}

bool ReportWindow::ensureReport()
{
    // Reuses the pages shown unless they are stale or absent; otherwise builds them with messages,
    // and a cancel or failure stops the output.
    return (!m_stale && m_preview->layoutPages()) || showReport();
}

bool ReportWindow::savePdf(const QString& path)
{
    if (!ensureReport())
        return false;
    const auto layout = m_preview->layoutPages();
    try {
        return run(QStringLiteral("PDFを保存しています…"),
                   [&](const Progress& progress) { PdfOutput::save(*layout, path, progress); });
    } catch (const std::runtime_error& e) {
        notice::error(this, cannotWrite(path, QString::fromStdString(e.what())));
        return false;
    }
}

bool ReportWindow::saveCsv(const QString& path)
{
    if (!ensureReport())
        return false;
    // The file is opened before the CSV is built, so an unwritable path is told before any long
    // work; QSaveFile replaces the target only at commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        notice::error(this, cannotWrite(path, file.errorString()));
        return false;
    }
    // A table of a million rows takes seconds to write out: with progress.
    QByteArray data;
    const auto layout = m_preview->layoutPages();
    if (!run(QStringLiteral("CSVを保存しています…"),
             [&](const Progress& progress) { data = layout->document().toCsv(progress); }))
        return false;
    // A short write or a failed commit both get a message with the file's error text.
    if (file.write(data) != data.size() || !file.commit()) {
        notice::error(this, cannotWrite(path, file.errorString()));
        return false;
    }
    return true;
}

bool ReportWindow::exportAll(const QString& folder)
{
    try {
        return run(QStringLiteral("全データをCSVに書き出しています…"),
                   [&](const Progress& progress) { TableExport::run(m_file, folder, progress); });
    } catch (const std::runtime_error& e) {
        // No message when the task ended because the window is closing.
        if (!m_closeAsked)
            notice::error(this, cannotWrite(folder, QString::fromStdString(e.what())));
        return false;
    }
}

void ReportWindow::printReport()
{
    if (!ensureReport())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    // Closing the printer dialog without accepting prints nothing and starts no task.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const auto layout = m_preview->layoutPages();
    try {
        run(QStringLiteral("印刷しています…"), [&](const Progress& progress) { PdfOutput::print(*layout, printer, progress); });
    } catch (const std::runtime_error& e) {
        notice::error(this, QStringLiteral("印刷できませんでした。\r\n") + QString::fromStdString(e.what()));
    }
}

void ReportWindow::askPdf()
{
    // Suggests the report's title plus .pdf in the user's documents folder.
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(ReportBuilder::title(currentReport()) + QStringLiteral(".pdf"));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("PDF保存"), suggested,
                                                      QStringLiteral("PDF (*.pdf)"));
    // An empty path means the save dialog was cancelled.
    if (!path.isEmpty() && savePdf(path))
        notice::information(this, QStringLiteral("PDFを保存しました。"));
}

void ReportWindow::askCsv()
{
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(ReportBuilder::title(currentReport()) + QStringLiteral(".csv"));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("CSV保存"), suggested,
                                                      QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty() && saveCsv(path))
        notice::information(this, QStringLiteral("CSVを保存しました。"));
}

void ReportWindow::askExportAll()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("全データCSV出力"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (folder.isEmpty())
        return;
    // One question is enough however many files already exist: the loop stops at the first one
    // found once the user agrees.
    for (const QString& name : TableExport::fileNames()) {
        if (QFileInfo::exists(QDir(folder).filePath(name))) {
            if (!notice::ask(this, QStringLiteral("同じ名前のCSVファイルがあります。上書きしますか？")))
                return;
            break;
        }
    }
    // The message is shown only when every file was written and committed.
    if (exportAll(folder))
        notice::information(this, QStringLiteral("4つの表をCSVファイルに書き出しました。"));
}

} // namespace zurazado
