#include "install_journal.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "core/text_conversion.h"
#include "file_tree.h"
#include "payload_manifest.h"

namespace standin {
namespace {

using kavoru::Utf8ToWide;
using kavoru::WideToUtf8;

constexpr std::string_view kHeader = "Kavoru setup journal 1";
constexpr std::string_view kProduct = "Product: ";
constexpr std::string_view kDirectory = "Directory: ";
constexpr std::string_view kCreatedFolder = "Created folder: ";
constexpr std::string_view kFolder = "Folder: ";
constexpr std::string_view kFile = "File: ";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::wstring JournalPath(const std::wstring& target) { return JoinTreePath(target, kInstallJournalName); }

}  // namespace

InstallJournal PlanInstallJournal(const std::vector<std::string>& files, bool createdFolder) {
    InstallJournal journal;
    journal.createdFolder = createdFolder;
    std::set<std::string> seen;
    for (const std::string& file : files) {
        journal.files.push_back(file);
        for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
            const std::string folder = file.substr(0, slash);
            if (seen.insert(PathKey(folder)).second) journal.folders.push_back(folder);
        }
    }
    return journal;
}

void WriteInstallJournal(const ProductDescription& product, const std::wstring& target, const InstallJournal& journal) {
    std::string text = std::string(kHeader) + "\r\n";
    text += std::string(kProduct) + product.uninstallKey + "\r\n";
    text += std::string(kDirectory) + WideToUtf8(target) + "\r\n";
    text += std::string(kCreatedFolder) + (journal.createdFolder ? "yes" : "no") + "\r\n";
    for (const std::string& folder : journal.folders) text += std::string(kFolder) + folder + "\r\n";
    for (const std::string& file : journal.files) text += std::string(kFile) + file + "\r\n";
    // One write, flushed: nothing else is placed until the whole journal is on the disk.
    RefuseReparsePointOnTheWay(TreeAct::Install, target, WideToUtf8(kInstallJournalName));
    WriteWholeFile(JournalPath(target), text);
}

std::optional<InstallJournal> ReadUnfinishedInstallation(const ProductDescription& product, const std::wstring& target) {
    const std::wstring path = JournalPath(target);
    if (!IsFile(path) || FirstReparsePointBelow(target)) return std::nullopt;
    const std::string text = ReadWholeFile(path);
    InstallJournal journal;
    std::set<std::string> files{PathKey(WideToUtf8(kInstallJournalName))};
    std::set<std::string> folders;
    bool named = false;
    size_t start = 0;
    // Only whole lines count: a journal cut off while it was written named nothing that exists yet.
    for (size_t number = 1, end; (end = text.find('\n', start)) != std::string::npos; ++number, start = end + 1) {
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (number == 1) {
            if (line != kHeader) return std::nullopt;
        } else if (StartsWith(line, kProduct)) {
            if (line.substr(kProduct.size()) != product.uninstallKey) return std::nullopt;
            named = true;
        } else if (StartsWith(line, kDirectory)) {
            // For the administrator who finds the file: the folder may be reached by another spelling.
        } else if (StartsWith(line, kCreatedFolder)) {
            journal.createdFolder = line.substr(kCreatedFolder.size()) == "yes";
        } else if (StartsWith(line, kFolder) && IsSafeRelativePath(line.substr(kFolder.size()))) {
            journal.folders.emplace_back(line.substr(kFolder.size()));
            folders.insert(PathKey(journal.folders.back()));
        } else if (StartsWith(line, kFile) && IsSafeRelativePath(line.substr(kFile.size()))) {
            journal.files.emplace_back(line.substr(kFile.size()));
            files.insert(PathKey(journal.files.back()));
        } else {
            return std::nullopt;
        }
    }
    if (!named) return std::nullopt;
    for (const std::wstring& file : ListTreeFiles(target)) {
        if (files.count(PathKey(WideToUtf8(file))) == 0) return std::nullopt;
    }
    for (const std::wstring& folder : ListTreeFolders(target)) {
        if (folders.count(PathKey(WideToUtf8(folder))) == 0) return std::nullopt;
    }
    return journal;
}

void RemoveJournaledInstallation(const std::wstring& target, const InstallJournal& journal) {
    for (const std::string& file : journal.files) {
        const std::wstring path = JoinTreePath(target, Utf8ToWide(file));
        RefuseReparsePointOnTheWay(TreeAct::Install, target, file);
        if (IsFile(path)) DeleteOneFile(path);
    }
    // Deepest first, so that each parent is empty when its turn comes.
    std::vector<std::string> folders = journal.folders;
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
        RefuseReparsePointOnTheWay(TreeAct::Install, target, folder);
        RemoveEmptyFolder(JoinTreePath(target, Utf8ToWide(folder)));
    }
    RemoveInstallJournal(target, TreeAct::Install);
    if (journal.createdFolder) RemoveEmptyFolder(target);
}

void RemoveInstallJournal(const std::wstring& target, TreeAct act) {
    const std::wstring path = JournalPath(target);
    RefuseReparsePointOnTheWay(act, target, WideToUtf8(kInstallJournalName));
    if (IsFile(path)) DeleteOneFile(path);
}

}  // namespace standin
