/*
 * Import window: the owner picks files, a music folder or the listener's journal. One background
 * ImportRun reads them and plans a preview, and a confirmed write stores the plan after keeping a
 * copy of the database file. Option changes call replan on the input already read instead of
 * reading the disk again. runFinished sends the end of a write to writeEnded and every other end
 * down the preview path. For collection lists, a column mapping is guessed from the header or
 * restored from settings by column name. setBusy locks the controls while the run works, and
 * arrange moves the options and the preview up when the mapping is hidden.
 */
#include "windows/import/CD_TORIKOMI.h"

#include "db/KeptCopy.h"
#include "import/ImportRun.h"
#include "listen/Journal.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "windows/import/MusicTables.h"
#include "windows/import/ListenTables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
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
#include <QTabWidget>
#include <QTimer>
#include <QTimeZone>
#include <algorithm>
#include <utility>

namespace nupia {

namespace {

// Each call opens the user-scope native settings under SettingsApp. Callers hold the object only
// while reading or writing.
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, ZEBOKAMA::SettingsApp);
}

// One key per album field, so each field remembers its own column.
QString mappingKey(const QString& field)
{
    return QStringLiteral("Import/Mapping/") + field;
}

QString count(qint64 n)
{
    // Japanese digit grouping plus the counter word, so 12345 becomes 12,345 件.
    return QLocale(QLocale::Japanese).toString(n) + QStringLiteral(" 件");
}

// The preview's pages end here; the progress and the buttons go below. A
// page of a history or a music folder shows at least fifteen rows.
constexpr int PreviewBottom = 10500;
// Twip rows where the options begin: MappingBottom while the mapping combos are shown, MappingTop
// when they are hidden.
constexpr int MappingTop = 900, MappingBottom = 3480;

QString backUpFolder()
{
    // The same fallback as bringInRecordedPlays: an empty BACKUP_DIR means a Back Up folder inside
    // APP_DIR.
    return ZEBOKAMA::BACKUP_DIR.isEmpty() ? ZEBOKAMA::APP_DIR + QStringLiteral("/Back Up") : ZEBOKAMA::BACKUP_DIR;
}

} // namespace

// The inverse of pathsOf. A single path is written bare, so it reads as typed. Several paths are
// each quoted and joined by spaces, so a and b become "a" "b".
QString pathsText(const QStringList& paths)
{
    if (paths.size() == 1)
        return paths.first();
    QStringList quoted;
    for (const QString& p : paths)
        quoted << QLatin1Char('"') + p + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
}

QStringList pathsOf(const QString& text)
{
    const QString t = text.trimmed();
    // Text not opening with a quote is always one path, spaces included, so a single path with
    // spaces needs no quotes.
    if (!t.startsWith(QLatin1Char('"')))
        return t.isEmpty() ? QStringList() : QStringList{t};
    // Each quoted text is a path; a word typed between them is one too, and
    // a quote left open runs to the end.
    QStringList paths;
    for (qsizetype at = 0; at < t.size();) {
        if (t[at].isSpace()) {
            ++at;
            continue;
        }
        const bool quoted = t[at] == QLatin1Char('"');
        const qsizetype from = quoted ? at + 1 : at;
        // A quoted path ends at its closing quote, and indexOf gives -1 when there is none. A bare
        // word ends at the next space or quote.
        qsizetype end = quoted ? t.indexOf(QLatin1Char('"'), from) : from;
        if (!quoted)
            while (end < t.size() && !t[end].isSpace() && t[end] != QLatin1Char('"'))
                ++end;
        if (end < 0)
            end = t.size();
        const QString path = t.mid(from, end - from).trimmed();
        if (!path.isEmpty())
            paths << path;
        // Example: "a b" c "d gives a b, then c, then d. For the open quote, end becomes t.size(),
        // so at passes the end and the loop stops.
        at = quoted ? end + 1 : end;
    }
    return paths;
}

// One run serves every preview and write of this window. It is a child of the window, so it is
// destroyed along with it.
CD_TORIKOMI::CD_TORIKOMI()
    : Form(QStringLiteral("CD_TORIKOMI")),
      m_run(new import::ImportRun(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS, backUpFolder(), this))
{
    // A password changed in セキュリティ while this window is open reaches the run.
    m_run->askPasswordEachStep([] { return ZEBOKAMA::DB_PAS; });
    setWindowTitle(QStringLiteral("取り込み"));
    // The extra 1080 twips below the preview hold the progress row and the button row.
    setClientTwips(9000, PreviewBottom + 1080);

    label("Label1", QStringLiteral("ファイル"), 120, 150, 900, 300);
    Text1 = textBox("Text1", QStringLiteral("取り込むファイル"), 1080, 120, 4780, 300);
    Command7 = button("Command7", QStringLiteral("フォルダー..."), 5940, 120, 960, 300);
    Command7->setAccessibleName(QStringLiteral("音楽フォルダーを選ぶ"));
    Command1 = button("Command1", QStringLiteral("参照..."), 6960, 120, 960, 300);
    Command2 = button("Command2", QStringLiteral("プレビュー"), 7980, 120, 900, 300);
    // The kind read wraps rather than being cut: two lines hold the longest.
    Label2 = label("Label2", QString(), 120, 480, 5900, 420);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label("Label7", QStringLiteral("文字コード"), 6120, 570, 1000, 300);
    Combo2 = place(new QComboBox(this), "Combo2", 7140, 540, 1740, 300);
    Combo2->setAccessibleName(QStringLiteral("文字コード"));
    for (auto e : {import::Encoding::Auto, import::Encoding::Utf8, import::Encoding::ShiftJis, import::Encoding::Windows1252})
        Combo2->addItem(import::encodingName(e));
    Label3 = label("Label3", QStringLiteral("列の対応（コレクション一覧のとき）"), 120, 900, 8760, 300);
    // Fields are laid out in two columns of six rows. Field 7 goes in the right column at top 1200
    // + 1 × 360 = 1560.
    for (int f = 0; f < import::albumFields().size(); ++f) {
        const int left = f < 6 ? 120 : 4560;
        const int top = 1200 + (f % 6) * 360;
        Label6 << label(qPrintable(QStringLiteral("Label6_%1").arg(f)), import::albumFields()[f], left, top + 30, 1300, 300);
        auto* combo = place(new QComboBox(this), qPrintable(QStringLiteral("Combo1_%1").arg(f)), left + 1320, top, 2980, 300);
        combo->setAccessibleName(import::albumFields()[f]);
        // Disabled until a collection list is read, since setBusy enables the mapping combos only
        // for that kind.
        combo->setEnabled(false);
        // showMapping fills the combos, which fires this signal too. m_fillingMapping keeps those
        // changes from replanning.
        connect(combo, &QComboBox::currentIndexChanged, this, &CD_TORIKOMI::optionsChanged);
        Combo1 << combo;
        Label6.last()->setBuddy(combo);
    }
    // Placed by arrange(): below the mapping, or where it would be.
    Label4 = label("Label4", QStringLiteral("1日にこの曲数以上聴いたら視聴日にする"), 120, 0, 3600, 300);
    Spin1 = place(new QSpinBox(this), "Spin1", 3780, 0, 800, 300);
    Spin1->setAccessibleName(Label4->text());
    Label4->setBuddy(Spin1);
    // The default of 1 makes any day with a single play a listening date.
    Spin1->setRange(1, 99);
    Spin1->setValue(1);
    Check1 = place(new QCheckBox(QStringLiteral("見つからないアルバムを新しく登録する"), this), "Check1", 4800, 0, 4100, 300);
    Label5 = label("Label5", QString(), 120, 0, 8760, 300);
    // The preview: the summary first, then pages of tables for the kind read.
    Tab1 = place(new QTabWidget(this), "Tab1", 120, 0, 8760, 0);
    Tab1->setAccessibleName(QStringLiteral("プレビュー"));
    Text2 = new QPlainTextEdit(Tab1);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setAccessibleName(QStringLiteral("プレビューの概要"));
    Text2->setReadOnly(true);
    Tab1->addTab(Text2, QStringLiteral("概要"));
    MusicPages = new MusicTables(Tab1);
    ListenPages = new ListenTables(Tab1, m_run, [this] { return options(); });
    // Work that ListenTables starts puts this window into its busy state too.
    connect(ListenPages, &ListenTables::started, this, [this] { setBusy(true); });
    ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 120, PreviewBottom + 120, 6000, 300);
    ProgressBar1->setAccessibleName(QStringLiteral("進み具合"));
    // Progress is counted in thousandths. A 0 to 0 range is used instead when the amount is
    // unknown.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    Command3 = button("Command3", QStringLiteral("中止"), 6240, PreviewBottom + 120, 900, 300);
    Command4 = button("Command4", QStringLiteral("取り込む"), 120, PreviewBottom + 600, 1500, 360);
    Command8 = button("Command8", QStringLiteral("再生の記録"), 1740, PreviewBottom + 600, 1500, 360);
    Command8->setAccessibleName(QStringLiteral("再生の記録を取り込む"));
    Command6 = button("Command6", QStringLiteral("ヘルプ"), 5880, PreviewBottom + 600, 1400, 360);
    Command5 = button("Command5", QStringLiteral("閉じる"), 7440, PreviewBottom + 600, 1440, 360);
    // The widgets placed at top 0 above get their real positions here, laid out with the mapping
    // hidden.
    arrange(false);
    Command3->setEnabled(false);
    Command4->setEnabled(false);

    // Dates are counted in the system zone. Its id is shown so the owner knows which day a late
    // play falls on.
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    Label5->setText(QStringLiteral("視聴日はこのコンピューターの時間帯（%1）の日付で数えます。").arg(zone));

    connect(Command1, &QPushButton::clicked, this, &CD_TORIKOMI::Command1_Click);
    connect(Command7, &QPushButton::clicked, this, &CD_TORIKOMI::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &CD_TORIKOMI::Command8_Click);
    connect(Command2, &QPushButton::clicked, this, &CD_TORIKOMI::Command2_Click);
    // Pressing Enter in the path box previews, just as the button does.
    connect(Text1, &QLineEdit::returnPressed, this, &CD_TORIKOMI::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &CD_TORIKOMI::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &CD_TORIKOMI::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &QWidget::close);
    connect(Command6, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Spin1, &QSpinBox::valueChanged, this, &CD_TORIKOMI::optionsChanged);
    connect(Check1, &QCheckBox::toggled, this, &CD_TORIKOMI::optionsChanged);
    connect(Combo2, &QComboBox::currentIndexChanged, this, &CD_TORIKOMI::Combo2_Change);
    connect(MusicPages, &MusicTables::changed, this, &CD_TORIKOMI::musicChoiceChanged);
    connect(m_run, &import::ImportRun::progress, this, &CD_TORIKOMI::runProgress);
    connect(m_run, &import::ImportRun::finished, this, &CD_TORIKOMI::runFinished);
    // A copy cut short by a killed run is of no use to anyone.
    db::removeUnfinishedCopies(backUpFolder());
}

CD_TORIKOMI::~CD_TORIKOMI() = default;

// Closing stops whatever the run does; a write stopped so is rolled back,
// and the owner is told, as the window that would say it goes. A preview
// ends without a word.
void CD_TORIKOMI::unload()
{
    // An idle run needs nothing. A preview or a write still running is stopped below.
    if (!m_run->busy())
        return;
    // Set before the cancel, so the finish handlers know the window is going and report a stopped
    // write themselves.
    m_closing = true;
    m_run->cancel();
    m_run->wait();
}

// Spotify's exports come in many files: several are chosen at once.
void CD_TORIKOMI::Command1_Click()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("取り込むファイル"), QFileInfo(pathsOf(Text1->text()).value(0)).path(),
        QStringLiteral("取り込めるファイル (*.csv *.json *.jsonl *.zip *.txt);;すべてのファイル (*)"));
    if (paths.isEmpty())
        return;
    Text1->setText(pathsText(paths));
    // Choosing files previews them at once.
    Command2_Click();
}

// A folder of audio files and CUE sheets, read as the owner's albums.
void CD_TORIKOMI::Command7_Click()
{
    const QString path = QFileDialog::getExistingDirectory(this, QStringLiteral("取り込む音楽フォルダー"), Text1->text());
    if (path.isEmpty())
        return;
    Text1->setText(path);
    Command2_Click();
}

// The listener's journal, as a history of its own: only its plays not
// brought in yet, each marked when its dates are written.
void CD_TORIKOMI::Command8_Click()
{
    // With the journal's path in the box, Command2_Click sends it to previewPlays instead of a
    // plain read.
    Text1->setText(listen::journalPath(ZEBOKAMA::APP_DIR));
    Command2_Click();
}

void CD_TORIKOMI::Command2_Click()
{
    // Ignored while the run works. This also covers Enter pressed in Text1 while the button is
    // disabled.
    if (m_run->busy())
        return;
    const QStringList paths = pathsOf(Text1->text());
    if (paths.isEmpty()) {
        msg::exclamation(this, QStringLiteral("取り込むファイルを選んでください。"), msg::Error);
        return;
    }
    import::Options o = options();
    o.mapping.clear(); // a new file: its columns are guessed, or remembered
    o.musicLeftOut.clear(); // a folder read again: the owner's choices come back by album
    o.musicEncoding.clear();
    // Tells previewShown to set up the kind and the mapping once for this input.
    m_newInput = true;
    // Nothing of the file read before stays beside the new one's progress.
    showKind({});
    ListenPages->clear();
    MusicPages->hide();
    Text2->setPlainText(QStringLiteral("読み込んでいます…"));
    setBusy(true);
    // The journal read as a plain file would bring its plays in again.
    const QString journal = listen::journalPath(ZEBOKAMA::APP_DIR);
    // The journal is recognised by comparing QFileInfo objects rather than the raw text.
    if (paths.size() == 1 && QFileInfo(paths.first()) == QFileInfo(journal))
        m_run->previewPlays(journal, o);
    else
        m_run->preview(paths, o, import::Encoding(Combo2->currentIndex()));
}

void CD_TORIKOMI::Command3_Click()
{
    // Command3 is enabled only while busy. The stopped run reports back through runFinished.
    m_run->cancel();
}

// Another encoding reads the file again, also after the last one failed.
void CD_TORIKOMI::Combo2_Change()
{
    // A reread happens only after something was read or tried (state not Idle), while nothing runs
    // and a path is given. Before the first preview the choice simply applies next time.
    if (m_run->state() != import::ImportRun::State::Idle && !m_run->busy() && !Text1->text().trimmed().isEmpty())
        Command2_Click();
}

void CD_TORIKOMI::optionsChanged()
{
    // Skipped while showMapping fills the combos, before any input exists, and while the run
    // works. The mapping is saved before the replan uses it.
    if (m_fillingMapping || !m_run->input() || m_run->busy())
        return;
    rememberMapping();
    Text2->setPlainText(QStringLiteral("読み込んでいます…"));
    setBusy(true);
    m_run->replan(options());
}

// A tick or an encoding of a music folder's album: planned again from the
// folder read, without reading the disk.
void CD_TORIKOMI::musicChoiceChanged()
{
    if (m_run->busy())
        return;
    Text2->setPlainText(QStringLiteral("読み込んでいます…"));
    setBusy(true);
    // A replan that returns false has started nothing that would finish, so the busy state is
    // undone here.
    if (!m_run->replan(options()))
        setBusy(false);
}

import::Options CD_TORIKOMI::options() const
{
    import::Options o;
    o.minTracks = Spin1->value();
    o.addUnmatched = Check1->isChecked();
    MusicPages->addTo(o);
    // Only a collection list sends a mapping, each entry being the combo index minus one. （なし） at
    // index 0 becomes -1, and the first header column becomes 0.
    if (m_run->input() && m_run->input()->kind == import::Kind::Collection)
        for (QComboBox* c : Combo1)
            o.mapping << c->currentIndex() - 1;
    return o;
}

void CD_TORIKOMI::setBusy(bool busy)
{
    Command1->setEnabled(!busy);
    Command7->setEnabled(!busy);
    Command8->setEnabled(!busy);
    Command2->setEnabled(!busy);
    Command3->setEnabled(busy);
    Spin1->setEnabled(!busy);
    Check1->setEnabled(!busy);
    Combo2->setEnabled(!busy);
    MusicPages->setEnabled(!busy);
    ListenPages->setEnabled(!busy);
    // A 0 to 0 range makes the bar show busy motion instead of a fraction. Idle, it returns to 0
    // to 1000.
    ProgressBar1->setRange(0, busy ? 0 : 1000);
    ProgressBar1->setValue(0);
    // The mapping combos are usable only when idle and the input read is a collection list.
    const bool mapping = !busy && m_run->input() && m_run->input()->kind == import::Kind::Collection;
    for (QComboBox* c : Combo1)
        c->setEnabled(mapping);
    // Command4 is only turned off here. It is turned on again by previewShown, when a plan has
    // work.
    if (busy)
        Command4->setEnabled(false);
}

// The column mapping is needed only for a collection list; for anything
// else its room goes to the preview's pages.
void CD_TORIKOMI::arrange(bool mapping)
{
    Label3->setVisible(mapping);
    for (QLabel* l : std::as_const(Label6))
        l->setVisible(mapping);
    for (QComboBox* c : std::as_const(Combo1))
        c->setVisible(mapping);
    // Example: with the mapping, Tab1 starts at 3480 + 720 = 4200 twips and is 10500 − 4200 = 6300
    // high. Without it, Tab1 starts at 1620 and is 8880 high.
    const int top = mapping ? MappingBottom : MappingTop;
    Label4->setGeometry(twipsRect(120, top + 30, 3600, 300));
    Spin1->setGeometry(twipsRect(3780, top, 800, 300));
    Check1->setGeometry(twipsRect(4800, top, 4100, 300));
    Label5->setGeometry(twipsRect(120, top + 360, 8760, 300));
    Tab1->setGeometry(twipsRect(120, top + 720, 8760, PreviewBottom - top - 720));
}

// The whole text stays readable wherever the label's two lines end.
void CD_TORIKOMI::showKind(const QString& text)
{
    Label2->setText(text);
    Label2->setToolTip(text);
    // An empty kind gets 種類 as its accessible name, so the label never goes unnamed.
    Label2->setAccessibleName(text.isEmpty() ? QStringLiteral("種類") : text);
}

void CD_TORIKOMI::runProgress(int permille)
{
    // While the write dialog exists, progress goes to it instead of the bar.
    if (m_writeProgress) {
        // A modal progress handles pending events inside setValue: the end
        // of the write may arrive there, and waits until it returned.
        m_settingProgress = true;
        m_writeProgress->setValue(qMax(0, permille));
        m_settingProgress = false;
        return;
    }
    // A negative permille means the amount is unknown: the bar switches to busy motion and keeps
    // its value.
    ProgressBar1->setRange(0, permille < 0 ? 0 : 1000);
    if (permille >= 0)
        ProgressBar1->setValue(permille);
}

void CD_TORIKOMI::runFinished(import::ImportRun::State state)
{
    // An end that arrives while the write dialog exists, or any Done, goes to writeEnded. Every
    // other end is a preview's.
    if (m_writeProgress || state == import::ImportRun::State::Done) {
        writeEnded(state);
        return;
    }
    setBusy(false);
    // While closing, the preview text is not updated, because the window is going.
    if (m_closing) {
        // A preview that had ended has nothing to tell; one stopped by the
        // closing is told as a stopped import is.
        if (state == import::ImportRun::State::Cancelled)
            msg::show(this, QStringLiteral("取り込みを中止しました。何も書き込んでいません。"), msg::Title, msg::Icon::Information);
        return;
    }
    switch (state) {
    case import::ImportRun::State::Cancelled:
        Text2->setPlainText(QStringLiteral("中止しました。何も取り込んでいません。"));
        return;
    case import::ImportRun::State::Failed:
        showKind({});
        setBusy(false);
        MusicPages->hide();
        Text2->setPlainText(m_run->failure());
        msg::exclamation(this, m_run->failure(), msg::Error);
        return;
    default:
        // The remaining end, a planned preview, is shown.
        previewShown();
    }
}

void CD_TORIKOMI::previewShown()
{
    // A music folder has no columns to map. The owner chooses albums and encodings in MusicPages
    // instead.
    if (m_run->plan()->preview.music) { // a music folder: no columns; the owner's ticks and encodings
        // true only for the first preview of a newly chosen input, and the flag is cleared either
        // way.
        const bool fresh = std::exchange(m_newInput, false);
        showKind(QStringLiteral("種類: %1").arg(m_run->plan()->preview.kindText));
        arrange(false);
        for (QComboBox* c : Combo1)
            c->clear();
        ListenPages->clear();
        // When show returns true for a fresh folder, the plan is made again with the choices
        // restored for its albums. That replan ends here again with fresh false, so it happens
        // only once.
        if (MusicPages->show(m_run->plan()->preview) && fresh) {
            setBusy(true);
            m_run->replan(options()); // choices the owner made for these albums before
            return;
        }
        Text2->setPlainText(previewText(m_run->plan()->preview, options()));
        // Writing is offered only when the plan has work to do.
        Command4->setEnabled(m_run->plan()->work() > 0);
        return;
    }
    MusicPages->hide();
    const import::ImportInput& in = *m_run->input();
    // The kind and the mapping are set up once per input. Later replans of the same input skip
    // this block.
    if (m_newInput) {
        m_newInput = false;
        showKind(QStringLiteral("種類: %1%2").arg(in.kindText, in.encoding.isEmpty()
                                                                  ? QString()
                                                                  : QStringLiteral("（文字コード: %1）").arg(in.encoding)));
        showMapping();
        arrange(in.kind == import::Kind::Collection);
        // If remembered names chose other columns than the guess, the first plan, made without a
        // mapping, does not match the combos, so it is planned again.
        if (in.kind == import::Kind::Collection && options().mapping != import::autoMapping(in.header)) {
            setBusy(true);
            m_run->replan(options()); // the remembered columns differ from the guessed ones
            return;
        }
    }
    const import::Plan& plan = *m_run->plan();
    Text2->setPlainText(previewText(plan.preview, options()));
    ListenPages->show(plan);
    Command4->setEnabled(plan.work() > 0);
}

void CD_TORIKOMI::showMapping()
{
    // Stops each combo change from calling optionsChanged until filling is done.
    m_fillingMapping = true;
    const import::ImportInput& in = *m_run->input();
    const bool collection = in.kind == import::Kind::Collection;
    // One header index per field, with -1 for none, used only for collection lists.
    const QList<int> guessed = collection ? import::autoMapping(in.header) : QList<int>();
    QSettings s = settings();
    for (int f = 0; f < Combo1.size(); ++f) {
        QComboBox* c = Combo1[f];
        c->clear();
        if (!collection)
            continue;
        c->addItem(QStringLiteral("（なし）"));
        c->addItems(in.header);
        const QString remembered = s.value(mappingKey(import::albumFields()[f])).toString();
        int at = guessed.value(f, -1);
        // A remembered "-" forces none, and a remembered name in this header wins over the guess.
        // A name missing from this header falls back to the guess. For example, a remembered
        // column at header index 2 selects combo item 3.
        if (remembered == QLatin1String("-"))
            at = -1;
        else if (in.header.contains(remembered))
            at = int(in.header.indexOf(remembered));
        // +1 skips the （なし） item at index 0, so -1 selects it.
        c->setCurrentIndex(at + 1);
    }
    m_fillingMapping = false;
}

// Remembered by column name, so that the next list with the same columns
// in another order maps the same way; "-" is a field left empty on purpose.
void CD_TORIKOMI::rememberMapping()
{
    // Only a collection list has a mapping to remember.
    if (!m_run->input() || m_run->input()->kind != import::Kind::Collection)
        return;
    QSettings s = settings();
    for (int f = 0; f < Combo1.size(); ++f)
        s.setValue(mappingKey(import::albumFields()[f]),
                   Combo1[f]->currentIndex() > 0 ? Combo1[f]->currentText() : QStringLiteral("-"));
}

void CD_TORIKOMI::Command4_Click()
{
    // Only a finished preview can be written. A stale click during another state does nothing.
    if (m_run->state() != import::ImportRun::State::Planned)
        return;
    const QString question = QStringLiteral("プレビューのとおりに取り込みますか？\r\n取り込む前のファイルを「Back Up」フォルダーに残します。");
    if (msg::show(this, question, msg::Title, msg::Icon::Question, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    rememberMapping();
    setBusy(true);
    // setBusy just enabled Command3. Stopping now belongs to the dialog's own button.
    Command3->setEnabled(false);
    // No other window may store into the file while the import's transaction
    // holds it: the progress is application modal. The write goes on in the
    // run's thread, so this window and the progress keep answering.
    m_writeProgress = new QProgressDialog(QStringLiteral("取り込んでいます…"), QStringLiteral("中止"), 0, 1000, this);
    m_writeProgress->setObjectName(QStringLiteral("WriteProgress"));
    m_writeProgress->setWindowTitle(QStringLiteral("取り込み"));
    m_writeProgress->setAccessibleName(QStringLiteral("取り込みの進み具合"));
    m_writeProgress->setWindowModality(Qt::ApplicationModal);
    m_writeProgress->setMinimumDuration(0);
    // Without auto close and auto reset, the dialog stays up at 1000 until writeEnded hides it.
    m_writeProgress->setAutoClose(false);
    m_writeProgress->setAutoReset(false);
    connect(m_writeProgress, &QProgressDialog::canceled, m_run, &import::ImportRun::cancel);
    // Escape or the title bar's close rejects the dialog, and that cancels as well.
    connect(m_writeProgress, &QDialog::rejected, m_run, &import::ImportRun::cancel);
    m_run->write();
    m_writeProgress->setValue(0);
    m_writeProgress->show();
}

void CD_TORIKOMI::writeEnded(import::ImportRun::State state)
{
    // Reached from inside setValue's event handling, the dialog cannot be torn down yet. The same
    // handling is posted to run after runProgress has returned.
    if (m_settingProgress) {
        QTimer::singleShot(0, this, [this, state] { writeEnded(state); });
        return;
    }
    if (m_writeProgress) {
        // Disconnected first, so nothing from the dialog reaches the run once it is being removed.
        m_writeProgress->disconnect(m_run);
        m_writeProgress->hide();
        m_writeProgress->deleteLater();
        m_writeProgress = nullptr;
    }
    setBusy(false);
    // Stays off after every end of a write. Only a later preview turns it on again.
    Command4->setEnabled(false);
    if (state == import::ImportRun::State::Done) {
        const import::ImportWriter::Written& w = m_run->written();
        QStringList lines{QStringLiteral("取り込みました。"),
                          QStringLiteral("アルバム %1、収録曲 %2、視聴日 %3を追加しました。")
                              .arg(count(w.albums), count(w.tracks), count(w.dates))};
        if (w.covers > 0)
            lines << QStringLiteral("ジャケットのなかったアルバム %1にジャケットを付けました。").arg(count(w.covers));
        // Lines about what changed between the preview and the write are added.
        lines += import::ImportWriter::changesSincePreview(w);
        lines << QStringLiteral("取り込む前のファイルは「Back Up」フォルダーの %1 です。").arg(QFileInfo(m_run->keptCopy()).fileName());
        const QString text = msg::lines(lines);
        Text2->setPlainText(text);
        msg::show(this, text, msg::Title, msg::Icon::Information);
    } else if (state == import::ImportRun::State::Cancelled) {
        Text2->setPlainText(QStringLiteral("中止しました。何も書き込んでいません。"));
        // The message box appears only when closing, since otherwise Text2 already says so.
        if (m_closing)
            msg::show(this, QStringLiteral("取り込みを中止しました。何も書き込んでいません。"), msg::Title, msg::Icon::Information);
    } else {
        const QString text = msg::lines({QStringLiteral("書き込めませんでした。何も書き込んでいません。"), m_run->failure()});
        Text2->setPlainText(text);
        msg::exclamation(this, text, msg::Error);
    }
}

namespace {

// Summary for a music folder: counts of files read and refused, albums new, filled or present,
// tracks and covers.
QString musicPreviewText(const import::Preview& p)
{
    QStringList l;
    l << QStringLiteral("読んだもの: %1").arg(p.kindText);
    l << QStringLiteral("読んだファイル: %1　取り込めないファイル: %2").arg(count(p.records), count(p.refused));
    l << QStringLiteral("新しく登録するアルバム: %1").arg(count(p.albumsNew));
    l << QStringLiteral("収録曲を追加するアルバム（登録済みで収録曲なし）: %1").arg(count(p.albumsFilled));
    l << QStringLiteral("登録済みのアルバム（そのままにします）: %1").arg(count(p.albumsPresent));
    l << QStringLiteral("追加する収録曲: %1").arg(count(p.tracks));
    if (p.coversAdded > 0)
        l << QStringLiteral("ジャケットを付けるアルバム（ジャケットのないもの）: %1").arg(count(p.coversAdded));
    // Counts the unticked albums among those that would have been added or filled. Present albums
    // are not counted even when unticked.
    const auto leftOut = std::count_if(p.musicAlbums.begin(), p.musicAlbums.end(), [](const import::MusicRow& r) {
        return !r.ticked && (r.status == import::MusicRow::New || r.status == import::MusicRow::Filled);
    });
    if (leftOut > 0)
        l << QStringLiteral("外したアルバム（取り込みません）: %1").arg(count(leftOut));
    if (!p.refusals.isEmpty()) { // every one is on the page 取り込めないファイル
        // At most RefusalsKept are listed here.
        const auto shown = p.refusals.first(std::min<qsizetype>(p.refusals.size(), import::RefusalsKept));
        l << QStringLiteral("取り込めないファイル（最初の%1件）:").arg(shown.size());
        for (const import::Refusal& r : shown)
            l << QStringLiteral("　%1: %2").arg(QDir::toNativeSeparators(r.where), r.reason);
    }
    return l.join(QLatin1Char('\n'));
}

} // namespace

QString previewText(const import::Preview& p, const import::Options& options)
{
    if (p.music)
        return musicPreviewText(p);
    QStringList l;
    l << QStringLiteral("読んだもの: %1%2").arg(p.kindText, p.encoding.isEmpty() ? QString() : QStringLiteral("（%1）").arg(p.encoding));
    // The sample lines are shown as read, one per line, indented.
    if (!p.sample.isEmpty()) {
        // For the owner to judge the encoding: another can be chosen above.
        l << QStringLiteral("先頭の行（%1 として読んだもの）:").arg(p.encoding);
        for (const QString& line : p.sample.split(QLatin1Char('\n')))
            l << QStringLiteral("　") + line;
    }
    l << QStringLiteral("読んだ行・視聴: %1　取り込めない行: %2").arg(count(p.records), count(p.refused));
    // The listening block is also used for a 視聴履歴 kind with no listens, so an empty history still
    // shows its zero counts.
    if (p.listens > 0 || p.kindText.startsWith(QStringLiteral("視聴履歴"))) {
        l << QStringLiteral("日付の時間帯: %1").arg(p.timeZone);
        l << QStringLiteral("アルバムが見つかった視聴: %1").arg(count(p.matched));
        l << QStringLiteral("見つからない視聴: %1").arg(count(p.unmatched));
        l << QStringLiteral("あいまいな視聴（同じように合うアルバムが2つ以上）: %1").arg(count(p.ambiguous));
        l << QStringLiteral("アルバム名のない視聴: %1").arg(count(p.withoutAlbum));
        l << QStringLiteral("追加する視聴日: %1").arg(count(p.datesToAdd));
        l << QStringLiteral("すでにある視聴日（追加しません）: %1").arg(count(p.datesPresent));
        // Days that fell short are reported only when more than one track a day is required.
        if (options.minTracks > 1)
            l << QStringLiteral("%1曲に足りない日（視聴日にしません）: %2").arg(options.minTracks).arg(count(p.daysTooFew));
        if (p.leftOut > 0)
            l << QStringLiteral("リンクで取り込まないことにした視聴: %1").arg(count(p.leftOut));
        if (p.linkedNew > 0)
            l << QStringLiteral("リンクで新しいアルバムにする視聴: %1").arg(count(p.linkedNew));
        if (p.shortPlays > 0)
            l << QStringLiteral("30秒に満たない再生（視聴にしません）: %1").arg(count(p.shortPlays));
        if (p.notMusic > 0)
            l << QStringLiteral("ポッドキャスト・オーディオブック（取り込みません）: %1").arg(count(p.notMusic));
        // Shown when adding unmatched albums is ticked, or when the plan adds albums anyway.
        if (options.addUnmatched || p.albumsNew > 0)
            l << QStringLiteral("新しく登録するアルバム: %1").arg(count(p.albumsNew));
        if (!p.topUnmatched.isEmpty()) {
            l << QStringLiteral("見つからないアルバム（多い順）:");
            for (const auto& [name, n] : p.topUnmatched)
                l << QStringLiteral("　%1: %2").arg(name, count(n));
        }
    } else if (p.kindText.startsWith(QStringLiteral("このプログラム"))) {
        // This kind has its own counts: albums, tracks, dates, totals, links and orphaned rows.
        l << QStringLiteral("追加するアルバム: %1").arg(count(p.albumsNew));
        l << QStringLiteral("収録曲: %1　視聴日: %2　視聴合計: %3").arg(count(p.tracks), count(p.exportDates), count(p.totals));
        if (p.exportLinks > 0)
            l << QStringLiteral("取り込みのリンク: %1").arg(count(p.exportLinks));
        if (p.orphans > 0)
            l << QStringLiteral("アルバムが消された行（取り込みません）: %1").arg(count(p.orphans));
    } else {
        // Any other kind is counted only by albums new and albums present.
        l << QStringLiteral("新しいアルバム: %1").arg(count(p.albumsNew));
        l << QStringLiteral("登録済みのアルバム（取り込みません）: %1").arg(count(p.albumsPresent));
    }
    if (!p.refusals.isEmpty()) {
        // The heading's number is the count of refusals the preview kept.
        l << QStringLiteral("取り込めない行（最初の%1件）:").arg(p.refusals.size());
        for (const import::Refusal& r : p.refusals)
            if (r.line == 0) // a whole file of several
                l << QStringLiteral("　%1: %2").arg(r.where, r.reason);
            else
                l << QStringLiteral("　%1%2行目: %3")
                         .arg(r.where.isEmpty() ? QString() : r.where + QLatin1Char(' '))
                         .arg(r.line)
                         .arg(r.reason);
    }
    return l.join(QLatin1Char('\n'));
}

} // namespace nupia
