#pragma once
// The private staging directory: a fresh "KavoruSetup-{GUID}" folder with a protected access
// list, held open without delete sharing while in use so nobody can swap it, and never deleted.
#include <string>

#include "win/unique_handle.h"

namespace kavoru {

struct StagingDirectory {
    std::wstring path;      // resolved parent + "\" + name, ordinary (not extended) form
    win::UniqueHandle lock; // empty before locking
};

bool IsProcessElevated();

// Access list texts for the two cases; exposed so tests can compare what the platform reports.
inline constexpr wchar_t kElevatedStagingSddl[] = L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
std::wstring NonElevatedStagingSddl(const std::wstring& userSid);
// The list a new staging directory gets: the elevated text, or the non-elevated one with the
// current user's SID.
std::wstring StagingAccessListText(bool elevated);

// The caller decides elevation so both access lists can be exercised on a platform where every
// process is elevated; the one-argument form asks the process token.
std::wstring CreateStagingDirectory(const std::wstring& parent, bool elevated);
std::wstring CreateStagingDirectory(const std::wstring& parent);

// Creates the directory and holds it locked from the first moment: the lock is the directory
// created with our access list, with no gap in which another one could be put in its place.
// CreateStagingDirectory is this with the lock released.
StagingDirectory CreateLockedStagingDirectory(const std::wstring& parent, bool elevated);

// Locks an existing directory by name; refuses a reparse point. The installer itself no longer
// calls it (its staging directories are locked as they are created); tests use it to hold a
// directory that another step or process made.
StagingDirectory LockStagingDirectory(std::wstring path);

// The path is read again for every later step (extraction, protection, a copy, a child's start):
// fails with "Private staging directory is no longer at its path: <path>" unless it still leads to
// the directory the lock holds, so that a parent folder swapped since cannot redirect those steps.
void CheckStagingAtItsPath(const StagingDirectory& staging);

void ProtectExtractedTree(const std::wstring& path, bool elevated);
void ProtectExtractedTree(const std::wstring& path);

}  // namespace kavoru
