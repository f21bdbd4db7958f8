#pragma once

#include <QString>
#include <memory>

namespace nupia::db {
class Database;
}

namespace zurazado {

// The collection file as the report program sees it. A report reads a private
// copy taken at one moment, so that everything it shows comes from one
// committed state of the file, however long it takes and whatever the main
// program saves meanwhile; the owner's file itself is held only for the
// moment of the copy.
class ReportFile {
public:
    enum class Problem { None, Missing, WrongPassword, NotDatabase, Damaged, NotCollection, Busy };

    ReportFile(const QString& path, const QString& password) : m_path(path), m_password(password) {}
    QString path() const { return m_path; }
    QString password() const { return m_password; }

    // Why the file cannot be read with this password; None when it can.
    static Problem check(const QString& path, const QString& password);
    static QString messageFor(Problem problem, const QString& path);

    // Read-only, on a private copy of the file as it is now (the copy stays
    // encrypted and is gone from the disk when the connection closes). The
    // owner's file is read-locked only while the copy is made, so a save of
    // the main program waits for that at most. Throws nupia::db::DbError.
    //
    // With covers, the cover file beside the collection file, when there is
    // one and it opens with the same password, is copied in the same moment
    // (both files hold the same committed state: a save of covers commits
    // both in one transaction) and attached to the copy as "covers". Only
    // the reports that print covers ask for it: the cover file may be many
    // times the size of the collection.
    enum class Covers { Without, With };
    std::unique_ptr<nupia::db::Database> open(Covers covers = Covers::Without) const;
    // The cover file of a collection file: same folder, its base name + "-covers.mdb".
    static QString coverPath(const QString& collectionPath);
    // Whether `db` has the covers attached (a copy opened with covers whose
    // cover file was there and readable).
    static bool hasCovers(nupia::db::Database& db);

    // Where the copies are made: a folder only this user can enter, removed
    // when the program ends. Folders a crashed run of the program left
    // behind are removed the first time this is asked for.
    static QString copyFolder();

    static QString fileName() { return QStringLiteral("NUDATA.mdb"); }

private:
    QString m_path;
    QString m_password;
};

} // namespace zurazado
