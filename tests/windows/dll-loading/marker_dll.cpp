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

// Wine's own user32 imports version.dll, so a planted "version.dll" is also asked for version data
// by the system itself. It answers like a file without a version resource instead of leaving Wine
// to abort the program at the first call (exported under the real names by marker_dll.def).
extern "C" DWORD WINAPI MarkerVersionInfoSize(LPCVOID, LPDWORD handle) {
    if (handle != nullptr) *handle = 0;
    ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}

extern "C" DWORD WINAPI MarkerVersionInfoSizeEx(DWORD, LPCVOID file, LPDWORD handle) {
    return MarkerVersionInfoSize(file, handle);
}

extern "C" BOOL WINAPI MarkerVersionInfo(LPCVOID, DWORD, DWORD, LPVOID) {
    ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}

extern "C" BOOL WINAPI MarkerVersionInfoEx(DWORD, LPCVOID file, DWORD handle, DWORD length, LPVOID data) {
    return MarkerVersionInfo(file, handle, length, data);
}

extern "C" BOOL WINAPI MarkerQueryValue(LPCVOID, LPCVOID, LPVOID* buffer, PUINT length) {
    if (buffer != nullptr) *buffer = nullptr;
    if (length != nullptr) *length = 0;
    return FALSE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) LeaveMarker(instance);
    return TRUE;
}
