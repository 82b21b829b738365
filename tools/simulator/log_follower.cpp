// Follows the plugin's log file as it grows.
#include "log_follower.h"

#include "substitute/host/substitute.h"

#include <windows.h>

#include <io.h>

namespace norvale_play {

void LogFollower::Restart() {
    name_.clear();
    offset_ = 0;
}

// The plugin shares this program's C runtime, so its log stream is one of our descriptors: the
// log is the file behind the descriptor named Norvale.log or a fallback. (Another copy of the
// game in the same folder holds the other names, so a name alone proves nothing.)
void LogFollower::Find() {
    if (!name_.empty()) {
        return;
    }
    for (int fd = 0; fd < 256; ++fd) {
        const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) {
            continue;
        }
        char path[MAX_PATH];
        const DWORD n = GetFinalPathNameByHandleA(h, path, sizeof path, FILE_NAME_NORMALIZED);
        if (n == 0 || n >= sizeof path) {
            continue;
        }
        const std::string full(path, n);
        const std::string file = full.substr(full.find_last_of('\\') + 1);
        const bool fallback = file.size() == 12 && file.compare(0, 11, "Norvale.log") == 0 &&
                              file[11] >= '0' && file[11] <= '4';
        if (file == "Norvale.log" || fallback) {
            name_ = file;
            return;
        }
    }
}

std::vector<std::pair<std::string, int>> LogFollower::NewLines() {
    std::vector<std::pair<std::string, int>> lines;
    if (name_.empty()) {
        return lines;
    }
    // Shared for writing too: the plugin holds the file open for writing.
    const HANDLE h = CreateFileA(name_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return lines;
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset_);
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    CloseHandle(h);
    std::size_t start = 0;
    for (std::string& line : substitute::SplitLogLines(bytes, &start)) {
        if (!lines.empty() && lines.back().first == line) {
            ++lines.back().second;
        } else {
            lines.emplace_back(std::move(line), 1);
        }
    }
    offset_ += start; // an unfinished last line waits for the next look
    return lines;
}

} // namespace norvale_play
