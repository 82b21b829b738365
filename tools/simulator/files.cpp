// Paths and folders as norvale_play shows and makes them.
#include "files.h"

#include <windows.h>

namespace norvale_play {
namespace {

// Empty when kernel32 has no such export, as on Windows itself, or a conversion fails; WhereIs
// then shows the full path alone.
std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH];
    if (toUnix == nullptr ||
        MultiByteToWideChar(CP_ACP, 0, FullPath(path).c_str(), -1, wide, MAX_PATH) == 0) {
        return "";
    }
    char* unix = toUnix(wide);
    if (unix == nullptr) {
        return "";
    }
    std::string out = unix;
    // Wine allocates the string on the process heap, so it is copied first and then released with
    // HeapFree.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

} // namespace

std::string WhereIs(const std::string& path) {
    const std::string unix = UnixPath(path);
    return FullPath(path) + (unix.empty() ? "" : "  (" + unix + ")");
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void MakeFolders(const std::string& path) {
    std::string at;
    for (char c : path) {
        // The prefix before each backslash is created, parents first: "Data\SKSE\a.ini" makes
        // Data, then Data\SKSE, and never a.ini. A folder that already exists only makes the call
        // fail, which is ignored.
        if (c == '\\' && !at.empty()) {
            CreateDirectoryA(at.c_str(), nullptr);
        }
        at += c;
    }
}

} // namespace norvale_play
