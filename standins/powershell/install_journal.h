#pragma once
// The record a first installation keeps in the install folder while it works, so that a run cut
// off at any moment (power cut, reboot, a deployment tool ending the process tree) leaves a folder
// that the next run recognises as its own unfinished work instead of refusing it as somebody
// else's. It is written and flushed before anything else changes in the folder and names every
// file and folder the run may create there; it goes only once the installation is complete.
// An upgrade and an uninstallation need none: the installed manifest is their record.
#include <optional>
#include <string>
#include <vector>

#include "product_description.h"
#include "reparse_guard.h"

namespace standin {

inline constexpr wchar_t kInstallJournalName[] = L"KAVORU-SETUP-JOURNAL.txt";

struct InstallJournal {
    bool createdFolder = false;        // the run created the install folder itself
    std::vector<std::string> folders;  // "/"-separated, relative to the install folder
    std::vector<std::string> files;
};

// The journal of a first installation that copies `files` (relative paths) into the folder.
InstallJournal PlanInstallJournal(const std::vector<std::string>& files, bool createdFolder);

// Writes the journal into `target` and flushes it to the disk.
void WriteInstallJournal(const ProductDescription& product, const std::wstring& target, const InstallJournal& journal);

// The journal of an unfinished first installation of this product in `target`, when the folder holds
// a journal and nothing that the journal does not name (links and junctions are never named).
std::optional<InstallJournal> ReadUnfinishedInstallation(const ProductDescription& product, const std::wstring& target);

// Removes what the journal names: its files, its folders deepest first when they are empty, the
// journal itself, and the install folder when the installation created it and it is empty. What is
// already gone is skipped, so it also serves a run that failed before it placed everything. Each
// entry is refused when a link is on its way (RefuseReparsePointOnTheWay).
void RemoveJournaledInstallation(const std::wstring& target, const InstallJournal& journal);

// Removes the journal once the installation is complete; nothing when there is none.
void RemoveInstallJournal(const std::wstring& target, TreeAct act);

}  // namespace standin
