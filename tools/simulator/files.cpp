// Paths and folders as norvale_play shows and makes them.
#include "files.h"

#include <windows.h>

namespace norvale_play {
namespace {

// Gives the Unix form of a path, or an empty string when there is none to show, which WhereIs
// takes as a sign to print the Windows path alone.
std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports this function; on Windows the
    // lookup yields null.
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // A path that does not fit in MAX_PATH characters, its ending null included, makes the
    // conversion return 0.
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
    // Wine allocates the string on the process heap and leaves the caller to free it, so it is
    // copied first.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// What Windows says of an error, on one line.
std::string SystemText(DWORD error) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    std::string said(text, length);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" for error 5
    // becomes "Access is denied (error 5)".
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' ||
                             said.back() == '.')) {
        said.pop_back();
    }
    return (said.empty() ? "error" : said) + " (error " + std::to_string(error) + ")";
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

std::string MakeFolders(const std::string& path) {
    std::string at;
    for (char c : path) {
        // At each backslash `at` holds the path so far: "Data\SKSE\x.ini" makes Data, then
        // Data\SKSE, and never x.ini, which no backslash follows.
        if (c == '\\' && !at.empty() && !CreateDirectoryA(at.c_str(), nullptr)) {
            const DWORD error = GetLastError();
            const DWORD attributes = GetFileAttributesA(at.c_str());
            // A folder that is already there is no failure, but a file of that name gives the same
            // error, so the attributes decide.
            if (attributes == INVALID_FILE_ATTRIBUTES || error != ERROR_ALREADY_EXISTS) {
                return "cannot make the folder " + at + ": " + SystemText(error);
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return at + " is a file, not a folder";
            }
        }
        at += c;
    }
    return "";
}

std::string WriteTextFile(const std::string& path, const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        bytes += c == '\n' ? "\r\n" : std::string(1, c);
    }
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "cannot create " + path + ": " + SystemText(GetLastError());
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
        written == bytes.size();
    // Taken before CloseHandle, which can overwrite the thread's last error.
    const DWORD error = GetLastError();
    // A write can fail at the close, when the file system learns it is full.
    const bool closed = CloseHandle(file) != 0;
    if (!whole || !closed) {
        return "cannot write " + path + ": " + SystemText(whole ? GetLastError() : error);
    }
    return "";
}

} // namespace norvale_play
