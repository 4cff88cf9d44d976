#include "app/quiet_log_file.h"

#include <windows.h>

#include <exception>
#include <string>

#include "core/decimal_text.h"
#include "core/failure.h"
#include "core/log_sink.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

std::wstring& NotedTranscript() {
    static std::wstring path;
    return path;
}

}  // namespace

void StartQuietLogFile(const std::wstring& path) {
    std::wstring resolved;
    try {
        resolved = ResolveFromCurrentDirectory(path);
    } catch (const std::exception& failure) {
        Fail(("Open log file " + WideToUtf8(path) + ": " + failure.what()).c_str());
    }
    // Readers (a tool tailing it) are welcome; nobody else writes while the run does.
    win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(resolved).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseWindowsError(("Open log file " + WideToUtf8(resolved)).c_str());
    CopyPrintedLinesTo(file.release());
}

void AdoptQuietLogFile(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) Fail("Inherited log file is not a file");
    CopyPrintedLinesTo(file);
}

void NoteTranscriptForLogFile(const std::wstring& transcriptPath) { NotedTranscript() = transcriptPath; }

void FinishQuietLogFile() {
    const std::wstring& transcriptPath = NotedTranscript();
    if (transcriptPath.empty() || !HasPrintedLinesCopy()) return;
    const std::string name = WideToUtf8(transcriptPath);
    const win::UniqueHandle transcript(::CreateFileW(ToExtendedLengthPath(transcriptPath).c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr));
    if (!transcript) {
        WritePrintedLinesCopy("WARNING: the transcript " + name + " could not be read (Windows error " +
                              DecimalText(::GetLastError()) + ").\n");
        return;
    }
    WritePrintedLinesCopy("Installation transcript " + name + ":\n");
    std::string chunk(64 * 1024, '\0');
    bool endsWithNewline = true;
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(transcript.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) {
            WritePrintedLinesCopy("\nWARNING: the transcript could not be read to its end.\n");
            return;
        }
        if (read == 0) break;
        WritePrintedLinesCopy(chunk.substr(0, read));
        endsWithNewline = chunk[read - 1] == '\n';
    }
    if (!endsWithNewline) WritePrintedLinesCopy("\n");
}

}  // namespace kavoru
