// A DLL that only tells that it was loaded: on process attach it writes "<its own path>.loaded"
// holding the path of the program that loaded it. Built once under each name the DLL-loading test
// plants beside an executable.
#include <windows.h>

namespace {

void LeaveMarker(HMODULE self) {
    wchar_t path[MAX_PATH + 8] = {};
    const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcatW(path, L".loaded");
    HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return;
    char program[MAX_PATH] = {};
    const DWORD programLength = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    DWORD written = 0;
    ::WriteFile(marker, program, programLength, &written, nullptr);
    ::CloseHandle(marker);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) LeaveMarker(instance);
    return TRUE;
}
