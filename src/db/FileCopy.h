#pragma once

#include <QString>

// Whole-file copies that are either complete and on the disk, or absent.
namespace nupia::db::files {

// Copies from into to (created or truncated) inside the kernel where the file
// system allows it, else through a buffer, and syncs the copy to the disk.
// Throws std::runtime_error on any failure, leaving to behind (the caller
// writes to a name of its own and removes it).
void copySynced(const QString& from, const QString& to);

// Renames over an existing file in one step and syncs the folder, so that
// after a crash the name holds either the old file or the new one.
void replace(const QString& from, const QString& to);

void syncFile(const QString& path);
void syncFolder(const QString& folder);

// True when both files hold the same bytes; stops at the first difference.
bool sameContents(const QString& a, const QString& b);

} // namespace nupia::db::files
