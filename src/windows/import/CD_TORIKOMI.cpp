#include "windows/import/CD_TORIKOMI.h"

#include "db/ConnectionPool.h"
#include "import/ImportWriter.h"
#include "state/AppState.h"
#include "windows/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QTimeZone>

namespace nupia {

namespace {

constexpr int WriteSliceMs = 50; // a piece of the write between two events

QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, ZEBOKAMA::SettingsApp);
}

QString mappingKey(const QString& field)
{
    return QStringLiteral("Import/Mapping/") + field;
}

QString count(qint64 n)
{
    return QLocale(QLocale::Japanese).toString(n) + QStringLiteral(" 件");
}

} // namespace

struct CD_TORIKOMI::Job {
    QString path;
    std::shared_ptr<import::ImportInput> input; // null: read the file first
    import::Options options;
    QString dbPath, password;
    std::shared_ptr<std::atomic_bool> cancel;
    std::unique_ptr<import::Plan> plan;
    QString error;
    bool cancelled = false;
};

CD_TORIKOMI::CD_TORIKOMI() : Form(QStringLiteral("CD_TORIKOMI"))
{
    setWindowTitle(QStringLiteral("取り込み"));
    setClientTwips(9000, 8280);

    label("Label1", QStringLiteral("ファイル"), 120, 150, 900, 300);
    Text1 = textBox("Text1", QStringLiteral("取り込むファイル"), 1080, 120, 5800, 300);
    Command1 = button("Command1", QStringLiteral("参照..."), 6960, 120, 960, 300);
    Command2 = button("Command2", QStringLiteral("プレビュー"), 7980, 120, 900, 300);
    Label2 = label("Label2", QString(), 120, 540, 8760, 300);
    label("Label3", QStringLiteral("列の対応（コレクション一覧のとき）"), 120, 900, 8760, 300);
    for (int f = 0; f < import::albumFields().size(); ++f) {
        const int left = f < 6 ? 120 : 4560;
        const int top = 1200 + (f % 6) * 360;
        label(qPrintable(QStringLiteral("Label6_%1").arg(f)), import::albumFields()[f], left, top + 30, 1300, 300);
        auto* combo = place(new QComboBox(this), qPrintable(QStringLiteral("Combo1_%1").arg(f)), left + 1320, top, 2980, 300);
        combo->setAccessibleName(import::albumFields()[f]);
        combo->setEnabled(false);
        connect(combo, &QComboBox::currentIndexChanged, this, &CD_TORIKOMI::optionsChanged);
        Combo1 << combo;
    }
    label("Label4", QStringLiteral("1日にこの曲数以上聴いたら視聴日にする"), 120, 3510, 3600, 300);
    Spin1 = place(new QSpinBox(this), "Spin1", 3780, 3480, 800, 300);
    Spin1->setRange(1, 99);
    Spin1->setValue(1);
    Check1 = place(new QCheckBox(QStringLiteral("見つからないアルバムを新しく登録する"), this), "Check1", 4800, 3480, 4100, 300);
    Label5 = label("Label5", QString(), 120, 3840, 8760, 300);
    Text2 = place(new QPlainTextEdit(this), "Text2", 120, 4200, 8760, 3000);
    Text2->setReadOnly(true);
    ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 120, 7320, 6000, 300);
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    Command3 = button("Command3", QStringLiteral("中止"), 6240, 7320, 900, 300);
    Command4 = button("Command4", QStringLiteral("取り込む"), 120, 7800, 1500, 360);
    Command6 = button("Command6", QStringLiteral("ヘルプ"), 5880, 7800, 1400, 360);
    Command5 = button("Command5", QStringLiteral("閉じる"), 7440, 7800, 1440, 360);
    Command3->setEnabled(false);
    Command4->setEnabled(false);

    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    Label5->setText(QStringLiteral("視聴日はこのコンピューターの時間帯（%1）の日付で数えます。").arg(zone));

    connect(Command1, &QPushButton::clicked, this, &CD_TORIKOMI::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &CD_TORIKOMI::Command2_Click);
    connect(Text1, &QLineEdit::returnPressed, this, &CD_TORIKOMI::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &CD_TORIKOMI::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &CD_TORIKOMI::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &QWidget::close);
    connect(Command6, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Spin1, &QSpinBox::valueChanged, this, &CD_TORIKOMI::optionsChanged);
    connect(Check1, &QCheckBox::toggled, this, &CD_TORIKOMI::optionsChanged);
}

CD_TORIKOMI::~CD_TORIKOMI()
{
    stopWorker();
}

void CD_TORIKOMI::unload()
{
    stopWorker();
    m_writer.reset(); // a write not finished is rolled back
    m_shared.reset();
}

void CD_TORIKOMI::stopWorker()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker) {
        m_worker->wait();
        m_worker = nullptr;
    }
}

void CD_TORIKOMI::Command1_Click()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("取り込むファイル"), QFileInfo(Text1->text()).path(),
        QStringLiteral("取り込めるファイル (*.csv *.json *.jsonl *.zip *.txt);;すべてのファイル (*)"));
    if (path.isEmpty())
        return;
    Text1->setText(path);
    Command2_Click();
}

void CD_TORIKOMI::Command2_Click()
{
    if (m_worker || m_writer)
        return;
    if (Text1->text().trimmed().isEmpty()) {
        msg::exclamation(this, QStringLiteral("取り込むファイルを選んでください。"), msg::Error);
        return;
    }
    startWork(true);
}

void CD_TORIKOMI::Command3_Click()
{
    if (m_cancel)
        m_cancel->store(true);
}

void CD_TORIKOMI::optionsChanged()
{
    if (m_fillingMapping || !m_input || m_worker || m_writer)
        return;
    rememberMapping();
    startWork(false);
}

import::Options CD_TORIKOMI::options() const
{
    import::Options o;
    o.minTracks = Spin1->value();
    o.addUnmatched = Check1->isChecked();
    if (m_input && m_input->kind == import::Kind::Collection)
        for (QComboBox* c : Combo1)
            o.mapping << c->currentIndex() - 1;
    return o;
}

void CD_TORIKOMI::setBusy(bool busy)
{
    Command1->setEnabled(!busy);
    Command2->setEnabled(!busy);
    Command3->setEnabled(busy);
    Spin1->setEnabled(!busy);
    Check1->setEnabled(!busy);
    const bool mapping = !busy && m_input && m_input->kind == import::Kind::Collection;
    for (QComboBox* c : Combo1)
        c->setEnabled(mapping);
    if (busy)
        Command4->setEnabled(false);
}

// Reading and matching run in a thread of their own, on a connection of their
// own: the window goes on answering, and 中止 is seen between two lines.
void CD_TORIKOMI::startWork(bool reread)
{
    auto job = std::make_shared<Job>();
    job->path = Text1->text().trimmed();
    if (!reread && m_input && job->path == m_inputPath)
        job->input = m_input;
    job->options = options();
    job->dbPath = ZEBOKAMA::DB_NAME;
    job->password = ZEBOKAMA::DB_PAS;
    m_cancel = std::make_shared<std::atomic_bool>(false);
    job->cancel = m_cancel;
    m_plan.reset();
    Text2->setPlainText(QStringLiteral("読み込んでいます…"));
    ProgressBar1->setRange(0, 0);
    setBusy(true);

    QProgressBar* bar = ProgressBar1;
    import::Progress progress;
    progress.cancel = m_cancel.get();
    auto shown = std::make_shared<int>(-1);
    progress.report = [bar, shown](qint64 done, qint64 total) {
        const int permille = total > 0 ? int(done * 1000 / total) : -1;
        if (permille == *shown)
            return;
        *shown = permille;
        QMetaObject::invokeMethod(bar, [bar, permille] {
            bar->setRange(0, permille < 0 ? 0 : 1000);
            if (permille >= 0)
                bar->setValue(permille);
        }, Qt::QueuedConnection);
    };
    m_worker = QThread::create([job, progress] {
        try {
            if (!job->input)
                job->input = std::make_shared<import::ImportInput>(import::readImportFile(job->path, progress));
            db::Database file(job->dbPath, job->password, {false, true});
            job->plan = std::make_unique<import::Plan>(import::makePlan(*job->input, file, job->options, progress));
        } catch (const import::Cancelled&) {
            job->cancelled = true;
        } catch (const import::ImportError& e) {
            job->error = e.message;
        } catch (const db::DbError& e) {
            job->error = QStringLiteral("データベースを読めません: %1").arg(e.message());
        } catch (const std::bad_alloc&) {
            job->error = QStringLiteral("メモリが足りません。ファイルが大きすぎます。");
        } catch (const std::exception& e) {
            job->error = QString::fromLocal8Bit(e.what());
        }
    });
    m_worker->setParent(this);
    connect(m_worker, &QThread::finished, this, [this, job] { workDone(job); });
    m_worker->start();
}

void CD_TORIKOMI::workDone(const std::shared_ptr<Job>& job)
{
    if (m_worker) {
        m_worker->deleteLater();
        m_worker = nullptr;
    }
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    const bool newInput = job->input && job->input != m_input;
    if (job->input) {
        m_input = job->input;
        m_inputPath = job->path;
    }
    setBusy(false);
    if (job->cancelled) {
        Text2->setPlainText(QStringLiteral("中止しました。何も取り込んでいません。"));
        return;
    }
    if (!job->error.isEmpty()) {
        m_input.reset();
        Label2->clear();
        setBusy(false);
        Text2->setPlainText(job->error);
        msg::exclamation(this, job->error, msg::Error);
        return;
    }
    if (newInput) {
        Label2->setText(QStringLiteral("種類: %1%2")
                            .arg(m_input->kindText,
                                 m_input->encoding.isEmpty() ? QString()
                                                             : QStringLiteral("（文字コード: %1）").arg(m_input->encoding)));
        showMapping();
        setBusy(false);
        if (m_input->kind == import::Kind::Collection && job->options.mapping != options().mapping) {
            startWork(false); // the remembered columns differ from the guessed ones
            return;
        }
    }
    m_plan = std::move(job->plan);
    Text2->setPlainText(previewText(m_plan->preview, job->options));
    Command4->setEnabled(m_plan->work() > 0);
}

void CD_TORIKOMI::showMapping()
{
    m_fillingMapping = true;
    const bool collection = m_input->kind == import::Kind::Collection;
    const QList<int> guessed = collection ? import::autoMapping(m_input->header) : QList<int>();
    QSettings s = settings();
    for (int f = 0; f < Combo1.size(); ++f) {
        QComboBox* c = Combo1[f];
        c->clear();
        if (!collection)
            continue;
        c->addItem(QStringLiteral("（なし）"));
        c->addItems(m_input->header);
        const QString remembered = s.value(mappingKey(import::albumFields()[f])).toString();
        int at = guessed.value(f, -1);
        if (remembered == QLatin1String("-"))
            at = -1;
        else if (m_input->header.contains(remembered))
            at = int(m_input->header.indexOf(remembered));
        c->setCurrentIndex(at + 1);
    }
    m_fillingMapping = false;
}

// Remembered by column name, so that the next list with the same columns
// in another order maps the same way; "-" is a field left empty on purpose.
void CD_TORIKOMI::rememberMapping()
{
    if (!m_input || m_input->kind != import::Kind::Collection)
        return;
    QSettings s = settings();
    for (int f = 0; f < Combo1.size(); ++f)
        s.setValue(mappingKey(import::albumFields()[f]),
                   Combo1[f]->currentIndex() > 0 ? Combo1[f]->currentText() : QStringLiteral("-"));
}

void CD_TORIKOMI::Command4_Click()
{
    if (!m_plan || m_writer || m_worker)
        return;
    const QString question = QStringLiteral("プレビューのとおりに取り込みますか？\r\n取り込む前のファイルを「Back Up」フォルダーに残します。");
    if (msg::show(this, question, msg::Title, msg::Icon::Question, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    rememberMapping();
    try {
        m_shared = db::ConnectionPool::acquire(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS);
        const QString backups = ZEBOKAMA::BACKUP_DIR.isEmpty() ? ZEBOKAMA::APP_DIR + QStringLiteral("/Back Up")
                                                              : ZEBOKAMA::BACKUP_DIR;
        m_writer = std::make_unique<import::ImportWriter>(*m_shared, *m_plan, backups);
    } catch (const db::DbError& e) {
        m_shared.reset();
        msg::exclamation(this, QStringLiteral("データベースを開けません: %1").arg(e.message()), msg::Error);
        return;
    }
    setBusy(true);
    Command3->setEnabled(false);
    // While the write's transaction is open, no other window may store
    // anything into it: the progress is application modal.
    m_writeProgress = new QProgressDialog(QStringLiteral("取り込んでいます…"), QStringLiteral("中止"), 0, 1000, this);
    m_writeProgress->setObjectName(QStringLiteral("WriteProgress"));
    m_writeProgress->setWindowTitle(QStringLiteral("取り込み"));
    m_writeProgress->setWindowModality(Qt::ApplicationModal);
    m_writeProgress->setMinimumDuration(0);
    m_writeProgress->setAutoClose(false);
    m_writeProgress->setAutoReset(false);
    m_writeProgress->setValue(0);
    connect(m_writeProgress, &QProgressDialog::canceled, this, [this] { finishWrite(QStringLiteral("cancel")); });
    m_writeProgress->show();
    m_writeTimer = new QTimer(this);
    m_writeTimer->setSingleShot(true);
    connect(m_writeTimer, &QTimer::timeout, this, &CD_TORIKOMI::writeStep);
    m_writeTimer->start(0);
}

void CD_TORIKOMI::writeStep()
{
    if (!m_writer)
        return;
    try {
        if (m_writer->step(WriteSliceMs)) {
            finishWrite({});
            return;
        }
    } catch (const db::DbError& e) {
        finishWrite(e.message());
        return;
    } catch (const std::exception& e) {
        finishWrite(QString::fromLocal8Bit(e.what()));
        return;
    }
    m_writeProgress->setValue(int(m_writer->done() * 1000 / qMax<qint64>(1, m_writer->total())));
    m_writeTimer->start(0);
}

void CD_TORIKOMI::finishWrite(const QString& failure)
{
    if (!m_writer)
        return;
    m_writeTimer->stop();
    m_writeTimer->deleteLater();
    m_writeTimer = nullptr;
    m_writeProgress->disconnect(this);
    m_writeProgress->close();
    m_writeProgress->deleteLater();
    m_writeProgress = nullptr;
    const bool done = failure.isEmpty();
    const import::ImportWriter::Written written = m_writer->written();
    const QString kept = QFileInfo(m_writer->keptCopy()).fileName();
    m_writer.reset(); // rolls back unless it finished
    m_shared.reset();
    m_plan.reset();
    setBusy(false);
    Command4->setEnabled(false);
    if (done) {
        const QString text = msg::lines(
            {QStringLiteral("取り込みました。"),
             QStringLiteral("アルバム %1、収録曲 %2、視聴日 %3を追加しました。")
                 .arg(count(written.albums), count(written.tracks), count(written.dates)),
             QStringLiteral("取り込む前のファイルは「Back Up」フォルダーの %1 です。").arg(kept)});
        Text2->setPlainText(text);
        msg::show(this, text, msg::Title, msg::Icon::Information);
    } else if (failure == QLatin1String("cancel")) {
        Text2->setPlainText(QStringLiteral("中止しました。何も書き込んでいません。"));
    } else {
        const QString text = msg::lines({QStringLiteral("書き込めませんでした。何も書き込んでいません。"), failure});
        Text2->setPlainText(text);
        msg::exclamation(this, text, msg::Error);
    }
}

QString previewText(const import::Preview& p, const import::Options& options)
{
    QStringList l;
    l << QStringLiteral("読んだもの: %1%2").arg(p.kindText, p.encoding.isEmpty() ? QString() : QStringLiteral("（%1）").arg(p.encoding));
    l << QStringLiteral("読んだ行・視聴: %1　取り込めない行: %2").arg(count(p.records), count(p.refused));
    if (p.listens > 0 || p.kindText.startsWith(QStringLiteral("視聴履歴"))) {
        l << QStringLiteral("日付の時間帯: %1").arg(p.timeZone);
        l << QStringLiteral("アルバムが見つかった視聴: %1").arg(count(p.matched));
        l << QStringLiteral("見つからない視聴: %1").arg(count(p.unmatched));
        l << QStringLiteral("あいまいな視聴（同じように合うアルバムが2つ以上）: %1").arg(count(p.ambiguous));
        l << QStringLiteral("アルバム名のない視聴: %1").arg(count(p.withoutAlbum));
        l << QStringLiteral("追加する視聴日: %1").arg(count(p.datesToAdd));
        l << QStringLiteral("すでにある視聴日（追加しません）: %1").arg(count(p.datesPresent));
        if (options.minTracks > 1)
            l << QStringLiteral("%1曲に足りない日（視聴日にしません）: %2").arg(options.minTracks).arg(count(p.daysTooFew));
        if (options.addUnmatched)
            l << QStringLiteral("新しく登録するアルバム: %1").arg(count(p.albumsNew));
        if (!p.topUnmatched.isEmpty()) {
            l << QStringLiteral("見つからないアルバム（多い順）:");
            for (const auto& [name, n] : p.topUnmatched)
                l << QStringLiteral("　%1: %2").arg(name, count(n));
        }
    } else if (p.kindText.startsWith(QStringLiteral("このプログラム"))) {
        l << QStringLiteral("追加するアルバム: %1").arg(count(p.albumsNew));
        l << QStringLiteral("収録曲: %1　視聴日: %2　視聴合計: %3").arg(count(p.tracks), count(p.exportDates), count(p.totals));
        if (p.orphans > 0)
            l << QStringLiteral("アルバムが消された行（取り込みません）: %1").arg(count(p.orphans));
    } else {
        l << QStringLiteral("新しいアルバム: %1").arg(count(p.albumsNew));
        l << QStringLiteral("登録済みのアルバム（取り込みません）: %1").arg(count(p.albumsPresent));
    }
    if (!p.refusals.isEmpty()) {
        l << QStringLiteral("取り込めない行（最初の%1件）:").arg(p.refusals.size());
        for (const import::Refusal& r : p.refusals)
            l << QStringLiteral("　%1%2行目: %3")
                     .arg(r.where.isEmpty() ? QString() : r.where + QLatin1Char(' '))
                     .arg(r.line)
                     .arg(r.reason);
    }
    return l.join(QLatin1Char('\n'));
}

} // namespace nupia
