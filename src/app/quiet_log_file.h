#pragma once
// The unattended run's --log FILE: what the run prints, and at its end its transcript, in a file
// of the caller's choosing, for deployment tools that collect a log from a known place.
#include <windows.h>

#include <string>

namespace kavoru {

// Opens (creates or truncates) FILE, a relative one taken from the current directory, by the
// installer's path rules and with this process's own rights, and copies every printed line into
// it from here on. "Open log file <path> (Windows error N)" when it cannot be written.
void StartQuietLogFile(const std::wstring& path);

// A temporary uninstaller's --log-handle: the file its first instance opened, inherited. Anything
// but a disk file is refused ("Inherited log file is not a file").
void AdoptQuietLogFile(HANDLE file);

// The transcript of the run, once its worker has made one: copied by FinishQuietLogFile.
void NoteTranscriptForLogFile(const std::wstring& transcriptPath);

// At the very end, after the result or failure line: appends the noted transcript to the log
// file, when there are both. A transcript that cannot be read is one line in the log instead,
// never a failure of the run.
void FinishQuietLogFile();

}  // namespace kavoru
