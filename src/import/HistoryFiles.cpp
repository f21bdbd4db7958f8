#include "import/HistoryFiles.h"

#include "import/FilePool.h"
#include "import/ListenRepeats.h"
#include "import/ServiceHistory.h"
#include "import/SpotifyHistory.h"
#include "import/music/FolderWalk.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>

namespace nupia::import {

namespace {

struct HistoryFile {
    QString path;
    QString name;       // as the preview names it: the file's name, or its path in the folder chosen
    bool chosen = true; // chosen by itself, not found in a folder
    bool operator<(const HistoryFile& o) const { return path < o.path; }
};

bool hasSuffix(const QString& name, std::initializer_list<const char*> suffixes)
{
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](const char* s) { return name.endsWith(QLatin1String(s), Qt::CaseInsensitive); });
}

// The files of a folder and of its folders one level down, in name order.
QStringList filesTwoLevels(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    const auto filters = QDir::Files | QDir::Readable | QDir::NoDotAndDotDot;
    for (const QString& f : root.entryList(filters, QDir::Name))
        files << root.filePath(f);
    for (const QString& d : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir sub(root.filePath(d));
        for (const QString& f : sub.entryList(filters, QDir::Name))
            files << sub.filePath(f);
    }
    return files;
}

std::vector<HistoryFile> expand(const QStringList& paths)
{
    std::vector<HistoryFile> out;
    for (const QString& given : paths) {
        const QFileInfo info(given);
        if (!info.isDir()) {
            out.push_back({info.absoluteFilePath(), info.fileName(), true});
            continue;
        }
        const QDir folder(info.absoluteFilePath());
        QStringList files = filesTwoLevels(folder.path());
        const QStringList services = serviceFilesBelow(folder.path());
        if (!services.isEmpty()
            || std::any_of(files.cbegin(), files.cend(), [](const QString& f) { return isSpotifyEntry(f); })) {
            files.removeIf([](const QString& f) { return !isSpotifyEntry(f); });
            files += services;
        } else {
            files.removeIf([](const QString& f) { return !hasSuffix(f, {".json", ".jsonl", ".zip", ".csv"}); });
        }
        for (const QString& f : files)
            out.push_back({f, QDir::fromNativeSeparators(folder.relativeFilePath(f)), false});
    }
    std::sort(out.begin(), out.end());
    // A file chosen by itself and found in a folder too is read once, as chosen.
    out.erase(std::unique(out.begin(), out.end(), [](const HistoryFile& a, const HistoryFile& b) { return a.path == b.path; }),
              out.end());
    return out;
}

// What reading one file ended with.
struct FileResult {
    std::optional<ImportInput> input;
    QString failure; // the file is refused
    std::exception_ptr fault; // anything else, raised again after every reader stopped
};

// The files read on several threads, each into its own input; the progress
// runs over the bytes of all of them.
std::vector<FileResult> readAll(const std::vector<HistoryFile>& files, const Progress& progress, Encoding encoding)
{
    std::vector<FileResult> results(files.size());
    std::vector<qint64> sizes(files.size());
    qint64 total = 0;
    for (size_t i = 0; i < files.size(); ++i)
        total += sizes[i] = qMax<qint64>(1, QFileInfo(files[i].path).size());
    std::vector<std::atomic<qint64>> done(files.size());
    std::mutex reportLock;

    // Each file's faults are kept with it, so one bad file never stops the others.
    forEachOnCores(
        files.size(),
        [&](size_t i, bool) {
            // A zip reports its unpacked bytes: each file's share is scaled to its size.
            Progress inner;
            inner.cancel = progress.cancel;
            inner.report = [&, i](qint64 d, qint64 t) {
                done[i] = t > 0 ? qMin(sizes[i], qint64(double(d) / double(t) * double(sizes[i]))) : 0;
                if (!progress.report)
                    return;
                qint64 sum = 0;
                for (const auto& d2 : done)
                    sum += d2.load(std::memory_order_relaxed);
                const std::lock_guard lock(reportLock);
                progress.report(sum, total);
            };
            FileResult& r = results[i];
            try {
                r.input.emplace(readImportFile(files[i].path, inner, encoding));
            } catch (const ImportError& e) {
                r.failure = e.message;
            } catch (...) {
                r.fault = std::current_exception();
            }
            done[i] = sizes[i];
        },
        nullptr);
    progress.step(total, total); // 中止 pressed while the last file ended
    for (const FileResult& r : results)
        if (r.fault)
            std::rethrow_exception(r.fault);
    return results;
}

// Several tallies into one: a group is the same when its artist, album and
// (for a listen without an album) track are written alike.
class Merge {
public:
    void add(ImportInput& in, const QString& name)
    {
        ListenTally& from = in.tally;
        ListenTally& to = m_out.tally;
        std::vector<quint32> index(from.groups.size());
        for (size_t g = 0; g < from.groups.size(); ++g) {
            ListenTally::Group& group = from.groups[g];
            const qint64 listens = group.listens;
            m_key = group.artist;
            m_key.append(QChar(0x1F));
            m_key.append(group.album.isEmpty() ? QChar(0x1E) + group.track : group.album);
            if (group.albumId != 0)
                m_key.append(QChar(0x1D) + QString::number(group.albumId));
            auto it = m_groups.constFind(m_key);
            if (it == m_groups.cend()) {
                it = m_groups.insert(m_key, quint32(to.groups.size()));
                to.groups.push_back(std::move(group));
                to.groups.back().listens = 0;
            }
            index[g] = it.value();
            to.groups[it.value()].listens += listens;
        }
        to.groupDays.reserve(to.groupDays.size() + from.groupDays.size());
        for (const ListenTally::GroupDay& d : from.groupDays)
            to.groupDays.push_back({index[d.group], d.day});
        // Each file's parts numbered after the files before it in path
        // order, so that which plays are repeats does not depend on the
        // threads.
        to.seen.reserve(to.seen.size() + from.seen.size());
        for (ListenTally::Seen s : from.seen) {
            s.part = ((s.part & ~ListenTally::OnlyNewDays) + to.parts) | (s.part & ListenTally::OnlyNewDays);
            to.seen.push_back(s);
        }
        to.parts += from.parts;
        to.repeats += from.repeats;
        to.listens += from.listens;
        to.withoutAlbum += from.withoutAlbum;
        to.shortPlays += from.shortPlays;
        to.notMusic += from.notMusic;
        m_out.records += in.records;
        m_out.refused += in.refused;
        for (Refusal r : std::as_const(in.refusals)) {
            r.where = r.where.isEmpty() ? name : name + QLatin1Char('/') + r.where;
            keep(r);
        }
        m_kinds << in.kindText;
        m_encodings << in.encoding;
        if (m_out.timeZone.isEmpty())
            m_out.timeZone = in.timeZone;
        ++m_files;
    }
    void refuse(const QString& name, const QString& reason)
    {
        ++m_out.refused;
        keep({name, 0, reason});
    }
    bool empty() const { return m_files == 0; }

    ImportInput take()
    {
        m_out.kind = Kind::Listens;
        m_out.records -= keepOnce(m_out.tally);
        m_kinds.removeDuplicates();
        m_encodings.removeDuplicates();
        m_out.kindText = m_kinds.size() == 1 ? QStringLiteral("%1、%2個のファイル").arg(m_kinds.first()).arg(m_files)
                                             : QStringLiteral("視聴履歴（%1個のファイル）").arg(m_files);
        m_out.encoding = m_encodings.join(QStringLiteral(", "));
        return std::move(m_out);
    }

private:
    void keep(const Refusal& r)
    {
        if (m_out.refusals.size() < RefusalsKept)
            m_out.refusals.append(r);
    }

    ImportInput m_out;
    QHash<QString, quint32> m_groups;
    QString m_key;
    QStringList m_kinds, m_encodings;
    int m_files = 0;
};

} // namespace

QStringList historyFilesOf(const QStringList& paths)
{
    QStringList out;
    for (const HistoryFile& f : expand(paths))
        out << f.path;
    return out;
}

bool isHistoryFolder(const QString& folder, const Progress& progress)
{
    const auto history = [](const QString& f) { return isSpotifyEntry(f) || hasSuffix(f, {".json", ".jsonl", ".zip"}); };
    const QStringList near = filesTwoLevels(folder);
    if (!std::any_of(near.cbegin(), near.cend(), history) && serviceFilesBelow(folder).isEmpty())
        return false;
    // Any audio file below, at whatever depth, makes it the owner's music;
    // a music folder ends this look at its first track.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    for (int n = 1; it.hasNext(); ++n) {
        if (const QString f = it.next(); !music::audioKind(f).isEmpty() || hasSuffix(f, {".cue"}))
            return false;
        if (n % 1024 == 0)
            progress.step(0, 0); // a large tree of other files: 中止 is seen
    }
    return true;
}

ImportInput readHistoryFiles(const QStringList& paths, const Progress& progress, Encoding encoding)
{
    const std::vector<HistoryFile> files = expand(paths);
    if (files.empty())
        throw ImportError{QStringLiteral("選んだフォルダーに視聴履歴のファイル（.json, .jsonl, .zip, .csv）がありません。")};
    std::vector<FileResult> results = readAll(files, progress, encoding);
    Merge merge;
    QString firstReason;
    for (size_t i = 0; i < files.size(); ++i) {
        FileResult& r = results[i];
        const HistoryFile& f = files[i];
        QString reason = r.failure;
        if (r.input && r.input->kind != Kind::Listens) {
            if (!f.chosen || isServiceSideFile(f.path))
                continue; // a list of the collection beside the histories, Amazon's library
            reason = QStringLiteral("視聴履歴ではありません（%1）。").arg(r.input->kindText);
        }
        if (!reason.isEmpty()) {
            if (firstReason.isEmpty())
                firstReason = QStringLiteral("%1: %2").arg(f.name, reason);
            merge.refuse(f.name, reason);
            continue;
        }
        merge.add(*r.input, f.name);
        r.input.reset();
    }
    if (merge.empty())
        throw ImportError{firstReason.isEmpty()
                              ? QStringLiteral("選んだファイルに視聴履歴がありません。")
                              : QStringLiteral("選んだファイルに視聴履歴がありません。%1").arg(firstReason)};
    return merge.take();
}

} // namespace nupia::import
