#pragma once

#include <QString>
#include <functional>

// The check of every page of the file, and what it means for the backups.
namespace ZEBOKAMA {

// Whether every page of a database file reads as the engine wrote it.
// Damaged also when the engine cannot read or authenticate a page; NotChecked
// only when the file could not be read at all for another reason (nothing is
// then known about it).
enum class PageCheck { Sound, Damaged, NotChecked };
PageCheck checkPages(const QString& path, const QString& password);

// Checks the newest backup copy (a byte copy of the file as this start found
// it) on a thread of its own, so that the check's long read keeps off the
// file, where it would make the owner's first saves wait for it. A sound file
// lets the copies beyond the count go; a damaged one has its copy set aside
// and then `onDamage` runs on the main thread; a check that could not run
// lets no copy go.
void startPageCheck(const QString& backup, const QString& password, std::function<void()> onDamage);

// Waits, with every window answering, up to the check wait for the check to
// end, so that damage found at once is told before start-up returns.
void waitForPageCheck();

// Waits for a check still running and acts on its outcome.
void finishPageCheck();

// How long waitForPageCheck waits; damage found later is acted on from the
// event loop. For tests.
void setCheckWait(int ms);

} // namespace ZEBOKAMA
