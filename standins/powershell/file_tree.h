#pragma once
// File operations of the emulated script on extended-length paths. Relative paths inside a tree
// use "/" like the manifests; they are turned into "\" only when joined to a folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// folder + "\" + relative path with "/" turned into "\"; the folder in extended-length form.
std::wstring JoinTreePath(const std::wstring& folder, const std::wstring& relative);

bool IsFile(const std::wstring& path);
bool IsDirectory(const std::wstring& path);

// Whether the folder holds anything at all, a file or a folder.
bool HasEntries(const std::wstring& folder);

// The "/"-separated relative path of the first link, junction or other reparse point below
// `root`, which is not entered; nothing when there is none.
std::optional<std::wstring> FirstReparsePointBelow(const std::wstring& root);

// The "/"-separated relative path of `relative`, or of a folder on its way below `root`, when that
// is a link, junction or other reparse point; nothing when none is (what does not exist yet is none).
// The entries themselves are read, never what a link leads to.
std::optional<std::string> ReparsePointOnTheWay(const std::wstring& root, const std::string& relative);

// Every file below `root`, as "/"-separated relative paths in ordinal order of their UTF-8 text.
std::vector<std::wstring> ListTreeFiles(const std::wstring& root);
// Every folder below `root`, likewise.
std::vector<std::wstring> ListTreeFolders(const std::wstring& root);

void CreateFolderChain(const std::wstring& folder);
std::string ReadWholeFile(const std::wstring& path);
// Replaces the file if it exists.
void WriteWholeFile(const std::wstring& path, std::string_view bytes);
void CopyOneFile(const std::wstring& source, const std::wstring& destination);
void DeleteOneFile(const std::wstring& path);
// Moves a file onto a name that does not exist.
void MoveOneFile(const std::wstring& source, const std::wstring& destination);
// Puts `source` in the place of `destination` in one step, whether or not that exists.
void ReplaceOneFile(const std::wstring& source, const std::wstring& destination);
unsigned long long FileSize(const std::wstring& path);
// Removes the folder with everything in it.
void RemoveTree(const std::wstring& folder);
// Removes the folder if it is empty; returns whether it is gone.
bool RemoveEmptyFolder(const std::wstring& folder);

// 64 uppercase hexadecimal digits of the file's SHA-256.
std::string FileDigest(const std::wstring& path);

}  // namespace standin
