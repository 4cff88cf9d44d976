#pragma once
// The installer's own file, as the running process was started from it. Windows lets whoever can
// write the folder of a running program rename it and put another file at its path (a setup
// usually runs from a downloads folder). So the elevated half never copies the installer by its
// path: the file is opened once, early, without write or delete sharing, so that from then on it
// can be neither changed nor renamed, and it is proven to be the file the running image was mapped
// from. Every copy (the installed Uninstall.exe, the temporary uninstaller) is read from that
// handle.
#include <string>

#include "win/unique_handle.h"

namespace kavoru {

// The running executable's path as the process was started; "Read executable path" (Windows error)
// on failure. Only for showing and comparing it: its file is read through HoldRunningImage.
std::wstring OwnExecutablePath();

// Opens and proves the running image; later calls do nothing. Fails with "Open the installer's own
// file (Windows error N)" or "Installer file is not the running program: <path>".
void HoldRunningImage();

// Lets go of the held file, which may be renamed from then on: for the registered uninstaller
// that has made and started its temporary copy, which moves that file out of the folder it removes
// while this process still waits for it. A later copy holds and proves the image again.
void ReleaseRunningImage();

// The running image's file opened for a reader of its own (the signature check) and proven as
// HoldRunningImage proves it: nobody can write it while the handle is open, but it may be renamed
// or deleted meanwhile, so that the reader holds nobody up. Fails as HoldRunningImage does.
win::UniqueHandle OpenRunningImage();

// Writes the held image to `destination` (an ordinary absolute path), replacing a file of that name:
// callers only write into folders that nobody without elevation can change. Holds the image first
// if that has not happened yet. A failed read or write raises `failureContext` with the Windows error.
void CopyRunningImage(const std::wstring& destination, const char* failureContext);

// The running executable's path in the form CreateFileW opens: the extended-length form of a drive
// path, and of a network path (a setup started from a deployment share): "\\server\share\..."
// becomes "\\?\UNC\server\share\...". Anything else fails as ToExtendedLengthPath does.
std::wstring OpenableExecutablePath(const std::wstring& path);

// The mapped image's name as the platform reports it, in a form CreateFileW opens: the native
// "\??\C:\..." (Wine) becomes "\\?\C:\...", a device path "\Device\..." (Windows) goes through
// "\\?\GLOBALROOT". Empty for any other form.
std::wstring OpenableMappedImageName(const std::wstring& mappedName);

}  // namespace kavoru
