#pragma once
// --log FILE: what the run prints or shows, and at its end its transcript, in a file of the
// caller's choosing, for deployment tools that collect a log from a known place.
//
// Only a process that runs with its caller's own rights opens the path: the quiet run (its caller
// already runs it elevated) and the window's first instance. Every elevated process the window
// starts writes through that one open file, never through a path it was given: the elevated
// instance duplicates the first instance's handle (TakeLogFileFromParent), and a temporary
// uninstaller inherits it (AdoptInheritedLogFile).
#include <windows.h>

#include <cstdint>
#include <string>

#include "transaction/install_worker.h"

namespace kavoru {

// Opens (creates or truncates) FILE, a relative one taken from the current directory, by the
// installer's path rules and with this process's own rights, and copies every printed line into
// it from here on. "Open log file <path> (Windows error N)" when it cannot be written.
void StartLogFile(const std::wstring& path);

// A temporary uninstaller's --log-handle: the file its first instance opened, inherited. Anything
// but a disk file is refused ("Inherited log file is not a file").
void AdoptInheritedLogFile(HANDLE file);

// The window's elevated instance (--parent-log N --parent-log-taken M): duplicates the file N and
// the event M of the process that started it, which must be its real parent and older than it
// (never a process the command line names), writes every later line to that file and sets the
// event, so that the first instance may end (the values come from PrepareElevatedRelaunch). Only write access to a disk file is taken. "Take
// the log file from the first instance (Windows error N)", "Log file of the first instance is not
// a file".
void TakeLogFileFromParent(std::uint32_t fileHandle, std::uint32_t takenEvent);

// The transcript of the run, once its worker has made one: copied by FinishLogFile through the
// worker's reading handle, never by its path.
void NoteTranscriptForLogFile(RunTranscript transcript);

// At the very end, after the result or failure line: appends the noted transcript to the log
// file, when there are both. A transcript that cannot be read is one line in the log instead,
// never a failure of the run.
void FinishLogFile();

}  // namespace kavoru
