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

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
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

using nupia::db::DbError;

namespace zurazado {

namespace {

QString cannotRead(const DbError& e)
{
    return QStringLiteral("データベースを読めませんでした。\r\n") + e.message();
}

QString cannotWrite(const QString& path, const QString& why)
{
    return QStringLiteral("ファイルに保存できませんでした。\r\n『") + QDir::toNativeSeparators(path)
        + QStringLiteral("』\r\n") + why;
}

} // namespace

ReportWindow::ReportWindow(const ReportFile& file, const QString& programFolder, QWidget* parent)
    : QWidget(parent), m_file(file), m_folder(programFolder), m_list(new QListWidget(this)),
      m_options(new ReportOptionsPanel(this)), m_preview(new PagePreview(this))
{
    setObjectName(QStringLiteral("ZURAZADO"));
    setWindowTitle(notice::caption());
    m_list->setObjectName(QStringLiteral("ReportList"));
    for (ReportKind k : ReportBuilder::kinds())
        m_list->addItem(ReportBuilder::title(k));
    m_list->setFixedHeight(m_list->sizeHintForRow(0) * 7 + 8);

    auto button = [this](const char* name, const QString& caption, void (ReportWindow::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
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
    m_csv = button("CsvButton", QStringLiteral("CSV保存"), &ReportWindow::askCsv);
    side->addWidget(m_csv);
    side->addWidget(button("ExportAllButton", QStringLiteral("全データCSV出力"), &ReportWindow::askExportAll));
    side->addStretch(1);
    auto* help = new QPushButton(QStringLiteral("ヘルプ"), this);
    help->setObjectName(QStringLiteral("HelpButton"));
    connect(help, &QPushButton::clicked, this, [this] { HelpTopic::show(this, m_folder); });
    side->addWidget(help);
    auto* quit = new QPushButton(QStringLiteral("終了"), this);
    quit->setObjectName(QStringLiteral("CloseButton"));
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    side->addWidget(quit);
    auto* box = new QHBoxLayout(this);
    box->addWidget(m_side);
    box->addWidget(m_preview, 1);

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { HelpTopic::show(this, m_folder); });
    connect(m_list, &QListWidget::currentRowChanged, this, &ReportWindow::selectionChanged);
    connect(m_options, &ReportOptionsPanel::changed, this, [this] { m_stale = true; });
    resize(1000, 760);
    loadYears();
    m_list->setCurrentRow(0);
}

void ReportWindow::loadYears()
{
    try {
        auto db = m_file.open();
        m_options->setYears(ReportBuilder::listeningYears(*db));
    } catch (const DbError& e) {
        notice::error(this, cannotRead(e));
    }
}

void ReportWindow::selectReport(ReportKind kind)
{
    m_list->setCurrentRow(int(ReportBuilder::kinds().indexOf(kind)));
}

ReportKind ReportWindow::currentReport() const
{
    return ReportBuilder::kinds().value(qMax(0, m_list->currentRow()));
}

void ReportWindow::selectionChanged()
{
    m_options->showFor(currentReport());
    m_csv->setEnabled(currentReport() != ReportKind::AlbumDetail);
    m_stale = true;
}

bool ReportWindow::run(const QString& label, const std::function<void(const Progress&)>& task)
{
    // While a report is made its choices and outputs take no input, but the
    // pages already made can be looked at and the owner can cancel; closing
    // the window cancels first.
    QProgressDialog dialog(label, QStringLiteral("キャンセル"), 0, 0, this);
    dialog.setWindowTitle(notice::caption());
    dialog.setWindowModality(Qt::NonModal);
    dialog.setMinimumDuration(400);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    Progress shown = m_progressHook ? m_progressHook : Progress([&dialog](qint64 done, qint64 total) {
        if (total > 0 && total <= std::numeric_limits<int>::max()) {
            dialog.setMaximum(int(total));
            dialog.setValue(int(qMin(done, total)));
        } else {
            dialog.setMaximum(0);
            dialog.setValue(0);
        }
        QCoreApplication::processEvents();
        return !dialog.wasCanceled();
    });
    const Progress progress = [this, &shown](qint64 done, qint64 total) { return shown(done, total) && !m_closeAsked; };
    m_side->setEnabled(false);
    m_running = true;
    struct Enable {
        ReportWindow* w;
        ~Enable()
        {
            w->m_side->setEnabled(true);
            w->m_running = false;
            if (w->m_closeAsked)
                QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        }
    } enable{this};
    try {
        task(progress);
        return true;
    } catch (const Cancelled&) {
        return false;
    } catch (const DbError& e) {
        if (!m_closeAsked)
            notice::error(this, cannotRead(e));
        return false;
    }
}

void ReportWindow::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        m_closeAsked = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool ReportWindow::showReport()
{
    const ReportKind kind = currentReport();
    const ReportOptions options = m_options->options();
    if (kind == ReportKind::AlbumDetail && options.scope == ReportOptions::OneAlbum && options.albumId <= 0) {
        notice::error(this, QStringLiteral("アルバムIDを入力して下さい。"));
        return false;
    }
    // The first pages show as soon as they are laid out; the rest follows
    // while the owner looks at them.
    const auto previous = m_preview->layoutPages();
    ReportRun making(kind, options, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    bool shown = false;
    const bool ok = run(QStringLiteral("レポートを作成しています…"), [&](const Progress& progress) {
        auto db = m_file.open();
        making.make(*db, progress, [&] {
            if (!shown) {
                m_preview->setLayoutPages(making.layout());
                shown = true;
            } else {
                m_preview->pagesAdded();
            }
        });
    });
    if (!ok) {
        m_preview->setLayoutPages(previous);
        return false;
    }
    m_stale = false;
    return true;
}

bool ReportWindow::ensureReport()
{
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
    if (currentReport() == ReportKind::AlbumDetail || !ensureReport())
        return false;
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
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(ReportBuilder::title(currentReport()) + QStringLiteral(".pdf"));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("PDF保存"), suggested,
                                                      QStringLiteral("PDF (*.pdf)"));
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
    for (const QString& name : TableExport::fileNames()) {
        if (QFileInfo::exists(QDir(folder).filePath(name))) {
            if (!notice::ask(this, QStringLiteral("同じ名前のCSVファイルがあります。上書きしますか？")))
                return;
            break;
        }
    }
    if (exportAll(folder))
        notice::information(this, QStringLiteral("4つの表をCSVファイルに書き出しました。"));
}

} // namespace zurazado
