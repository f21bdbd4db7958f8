/*
 * Walks a chosen folder tree and collects its audio files, CUE sheets and cover images, plus a
 * reason for each entry it refuses. Walk::run reads real folders depth first from m_stack. Only
 * when that stack is empty does it take the next symbolic link queued in m_links, so a folder
 * reached both directly and through a link is recorded under its real path. Folders are recognised
 * by device and inode in m_folders, which stops cycles and double reading; CUE sheets are checked
 * the same way in m_cues. Entries whose directory type already rules them out skip lstat, and
 * progress is reported every 256 entries.
 */
#include "import/music/FolderWalk.h"

#include "import/music/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>

namespace nupia::import::music {

namespace {

// Two paths, or a link and its target, compare equal when they name the same device and inode.
struct Node {
    dev_t dev;
    ino_t ino;
    bool operator==(const Node& o) const { return dev == o.dev && ino == o.ino; }
};
struct NodeHash {
    size_t operator()(const Node& n) const { return std::hash<quint64>()(quint64(n.ino) * 31 + quint64(n.dev)); }
};

// Depth counts from the chosen folder at 0; its children are at 1.
struct Pending {
    QString path;
    int depth;
};

} // namespace

// `folder` only picks the wording for permission errors. Any other unlisted code is reported with
// its number.
QString errnoReason(int error, bool folder)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return folder ? QStringLiteral("フォルダーを読む権限がありません。") : QStringLiteral("ファイルを読む権限がありません。");
    case ELOOP:
        return QStringLiteral("リンクが循環しています。");
    case ENOENT:
        return QStringLiteral("リンク先がありません。");
    case ENAMETOOLONG:
        return QStringLiteral("パスが長すぎます。");
    default:
        return QStringLiteral("読めません（エラー番号 %1）。").arg(error);
    }
}

// The first path is shown decoded (names::shown) and with native separators.
QString sameFile(const QString& first)
{
    return QStringLiteral("「%1」と同じファイルです（二度は読みません）。").arg(QDir::toNativeSeparators(names::shown(first)));
}

namespace {

class Walk {
public:
    Walk(const Progress& progress) : m_progress(progress) {}

    WalkResult run(const QString& root)
    {
        struct stat st {};
        // stat follows links, so the root may be a link to a folder. A root that is no folder
        // throws instead of being refused, and the whole walk fails.
        if (::stat(names::toBytes(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw ImportError{QStringLiteral("フォルダー「%1」を読めません。").arg(QDir::toNativeSeparators(root))};
        // The root is remembered so that a link back to it gets its own message in enterFolder.
        m_root = {st.st_dev, st.st_ino};
        m_folders.emplace(m_root, root);
        m_stack.push_back({root, 0});
        // A link to a folder pushes onto the stack in follow, so that folder's whole tree is read
        // before the next link is taken.
        while (!m_stack.empty() || !m_links.empty()) {
            if (!m_stack.empty()) {
                const Pending p = std::move(m_stack.back());
                m_stack.pop_back();
                readFolder(p);
            } else {
                const Pending p = std::move(m_links.front());
                m_links.pop_front();
                follow(p);
            }
        }
        // The result is moved out, so a Walk serves one run only.
        return std::move(m_result);
    }

private:
    void refuse(const QString& path, const QString& reason) { m_result.refused.push_back({path, reason}); }

    void tick()
    {
        // Progress is sent at the 256th, 512th and later entries, counting folder entries and
        // links alike.
        if (++m_seen % 256 == 0)
            m_progress.step(m_seen, 0);
    }

    void readFolder(const Pending& folder)
    {
        DIR* dir = ::opendir(names::toBytes(folder.path).constData());
        if (!dir) {
            refuse(folder.path, errnoReason(errno, true));
            return;
        }
        // All names are read and the directory is closed before any entry is handled, so only one
        // directory is open at a time.
        std::vector<std::pair<QByteArray, unsigned char>> names;
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name, e->d_type);
        }
        ::closedir(dir);
        // Sorting compares raw name bytes, so the order follows the bytes, not the decoded names.
        std::sort(names.begin(), names.end());
        std::vector<Pending> folders;
        for (const auto& [name, type] : names) {
            tick();
            // fromBytes keeps bytes that are not UTF-8, so toBytes reopens exactly this entry.
            const QString path = folder.path + u'/' + names::fromBytes(name);
            // When readdir reports a type that is neither folder nor link, names that are not
            // wanted are skipped without a stat. DT_UNKNOWN, which some file systems report,
            // always goes on to lstat.
            const bool known = type != DT_UNKNOWN && type != DT_DIR && type != DT_LNK;
            if (known && !wanted(path))
                continue;
            // Regular images are taken by name alone. Hidden ones are dropped without a reason.
            if (type == DT_REG && imageName(path)) {
                if (!hidden(path))
                    m_result.images.push_back(path);
                continue;
            }
            // Audio files are taken on readdir's word that they are regular files; only names
            // starting with "._" are refused here.
            if (type == DT_REG && !audioKind(path).isEmpty()) {
                // The reader checks the open file again; no stat here, where most of a music folder is.
                if (nameTaken(path))
                    m_result.audio.push_back(path);
                continue;
            }
            struct stat st {};
            // lstat does not follow links, so a link is seen as a link and saved for later.
            if (::lstat(names::toBytes(path).constData(), &st) != 0) {
                refuse(path, errnoReason(errno, false));
            } else if (S_ISLNK(st.st_mode)) {
                // A link is one level deeper than the folder holding it, the same as a real child.
                m_links.push_back({path, folder.depth + 1});
            } else if (S_ISDIR(st.st_mode)) {
                if (enterFolder(path, st, folder.depth + 1))
                    folders.push_back({path, folder.depth + 1});
            } else {
                // Everything else ends here: CUE sheets, non-regular files and entries of unknown
                // type.
                takeFile(path, st);
            }
        }
        // Depth first, in name order.
        m_stack.insert(m_stack.end(), std::make_move_iterator(folders.rbegin()), std::make_move_iterator(folders.rend()));
    }

    // The checks run in this order: the root itself, a folder already entered, then depth. A
    // folder refused for depth is not recorded, so another path to it is judged on its own depth.
    bool enterFolder(const QString& path, const struct stat& st, int depth)
    {
        const Node node{st.st_dev, st.st_ino};
        if (node == m_root) {
            refuse(path, QStringLiteral("選んだフォルダーそのものへのリンクです（二度は読みません）。"));
            return false;
        }
        if (const auto seen = m_folders.find(node); seen != m_folders.end()) {
            refuse(path, QStringLiteral("「%1」と同じフォルダーです（二度は読みません）。")
                             .arg(QDir::toNativeSeparators(names::shown(seen->second))));
            return false;
        }
        if (depth > DeepestFolder) {
            refuse(path, QStringLiteral("フォルダーの階層が深すぎます（%1階層まで読みます）。").arg(DeepestFolder));
            return false;
        }
        m_folders.emplace(node, path);
        return true;
    }

    // stat follows the link. A missing target fails with ENOENT and a loop of links with ELOOP,
    // each reported through errnoReason.
    void follow(const Pending& link)
    {
        tick();
        struct stat st {};
        if (::stat(names::toBytes(link.path).constData(), &st) != 0) {
            refuse(link.path, errnoReason(errno, false));
        } else if (S_ISDIR(st.st_mode)) {
            // The folder is entered under the link's own path; its first real path, if any, has
            // already been recorded.
            if (enterFolder(link.path, st, link.depth))
                m_stack.push_back(link);
        } else {
            // A link to a file is taken under the link's path. Audio reached twice this way is
            // caught only after reading.
            takeFile(link.path, st);
        }
    }

    // The extension is compared in any case, so "DISC.CUE" counts.
    static bool isCue(const QString& path) { return path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive); }

    // Playlists, logs: not the owner's music. Images may be an album's cover.
    static bool wanted(const QString& path) { return isCue(path) || !audioKind(path).isEmpty() || imageName(path); }

    // "._cover.jpg": what another system left beside the file, no picture.
    static bool hidden(const QString& path) { return QStringView(path).mid(path.lastIndexOf(u'/') + 1).startsWith(u'.'); }

    // Only the "._" prefix is refused. Other dot names of audio or CUE files are still taken.
    bool nameTaken(const QString& path)
    {
        if (!QStringView(path).mid(path.lastIndexOf(u'/') + 1).startsWith(QLatin1String("._")))
            return true;
        refuse(path, QStringLiteral("別のシステムが残した管理情報のファイルです（音声ではありません）。"));
        return false;
    }

    void takeFile(const QString& path, const struct stat& st)
    {
        // Images are decided before the wanted test. A non-regular, empty or hidden image is
        // dropped silently, since a missing cover is no error.
        if (imageName(path)) { // a cover that is no regular file is no cover: nothing to refuse
            if (S_ISREG(st.st_mode) && st.st_size > 0 && !hidden(path))
                m_result.images.push_back(path);
            return;
        }
        // Files that are not wanted are dropped without a reason, as in readFolder.
        if (!wanted(path) || !nameTaken(path))
            return;
        // The special file types are named first; the general test at the end catches anything
        // else that is not regular.
        if (S_ISFIFO(st.st_mode))
            return refuse(path, QStringLiteral("名前付きパイプです（通常のファイルだけを読みます）。"));
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return refuse(path, QStringLiteral("デバイスです（通常のファイルだけを読みます）。"));
        if (S_ISSOCK(st.st_mode))
            return refuse(path, QStringLiteral("ソケットです（通常のファイルだけを読みます）。"));
        if (!S_ISREG(st.st_mode))
            return refuse(path, QStringLiteral("通常のファイルではありません。"));
        if (st.st_size == 0)
            return refuse(path, QStringLiteral("空のファイルです（音声がありません）。"));
        if (!isCue(path))
            return m_result.audio.push_back(path); // a file reached twice is told after reading, by its node
        // A CUE sheet reached twice, say once directly and once through a link, is refused with
        // the path it was first taken under.
        const Node node{st.st_dev, st.st_ino};
        if (const auto seen = m_cues.find(node); seen != m_cues.end())
            return refuse(path, sameFile(seen->second));
        m_cues.emplace(node, path);
        m_result.cues.push_back(path);
    }

    // The reference must outlive the Walk; walkFolder keeps both within a single call.
    const Progress& m_progress;
    Node m_root{};
    // Each map keeps the first path seen for a node, used in the refusal messages.
    std::unordered_map<Node, QString, NodeHash> m_folders, m_cues;
    std::vector<Pending> m_stack;
    std::deque<Pending> m_links; // after every real folder, so a link never hides its target's own path
    WalkResult m_result;
    // Counts folder entries and followed links, for tick.
    qint64 m_seen = 0;
};

} // namespace

// Only an extension after the last dot and with no slash after it counts. "/music/x.dir/cover" has
// a dot only in a folder name, so it gives false.
bool imageName(const QString& path)
{
    static const QStringList kinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || path.indexOf(u'/', dot) >= 0)
        return false;
    return kinds.contains(path.mid(dot + 1).toLower());
}

// Returns the extension in lower case ("Track.FLAC" gives "flac"), or an empty string when it is
// not an audio kind.
QString audioKind(const QString& path)
{
    static const QStringList kinds = {QStringLiteral("flac"), QStringLiteral("mp3"),  QStringLiteral("m4a"),
                                      QStringLiteral("mp4"),  QStringLiteral("ogg"),  QStringLiteral("oga"),
                                      QStringLiteral("opus"), QStringLiteral("wv"),   QStringLiteral("ape"),
                                      QStringLiteral("wma"),  QStringLiteral("asf"),  QStringLiteral("aif"),
                                      QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("wav")};
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || path.indexOf(u'/', dot) >= 0)
        return {};
    const QString ext = path.mid(dot + 1).toLower();
    return kinds.contains(ext) ? ext : QString();
}

// Each call builds a new Walk, so no state is carried between walks.
WalkResult walkFolder(const QString& root, const Progress& progress)
{
    return Walk(progress).run(root);
}

} // namespace nupia::import::music
