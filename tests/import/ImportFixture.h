#pragma once

#include "support/TestSupport.h"

#include "import/ImportInput.h"
#include "import/ImportPlan.h"
#include "import/ImportWriter.h"

#include <QDir>
#include <QFile>

// Import fixtures: files the tests write, and the import run straight on a
// program folder's file as the window runs it.
namespace nupia::test {

inline QString writeFixture(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

inline import::Plan previewImport(const TempProgramFolder& f, const QString& file, const import::Options& options = {})
{
    const import::ImportInput in = import::readImportFile(file, {});
    auto d = f.open();
    return import::makePlan(in, *d, options, {});
}

inline import::Plan runImport(const TempProgramFolder& f, const QString& file, const import::Options& options = {})
{
    import::Plan plan = previewImport(f, file, options);
    auto d = f.open();
    import::writePlan(*d, plan, QDir(f.path()).filePath(QStringLiteral("Back Up")));
    return plan;
}

// Every album's 視聴合計 rows against its dates: empty when they agree.
inline QList<QVariantList> totalsNotMatchingDates(const TempProgramFolder& f)
{
    return f.query(QStringLiteral(
        "SELECT t.アルバムID, t.日付ID, t.合計 FROM 視聴合計 t WHERE t.合計 <> CASE WHEN t.日付ID = '総合' "
        "THEN (SELECT count(*) FROM 視聴日 d WHERE d.アルバムID = t.アルバムID) "
        "ELSE (SELECT count(*) FROM 視聴日 d WHERE d.アルバムID = t.アルバムID AND d.日付ID = t.日付ID) END "
        "UNION ALL SELECT d.アルバムID, d.日付ID, NULL FROM 視聴日 d WHERE NOT EXISTS (SELECT 1 FROM 視聴合計 t "
        "WHERE t.アルバムID = d.アルバムID AND t.日付ID = d.日付ID)"));
}

} // namespace nupia::test
