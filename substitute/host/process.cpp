// Standard output sent into a file, and fresh temporary folders.
#include "substitute/host/process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace substitute {

// Points descriptor 1 of the C runtime at a file after duplicating the old one, and puts it back
// through `report_`, the stream that owns the duplicate; a separate helper makes a folder for each
// process. Restore does nothing while `report_` is null, so the destructor may follow an explicit
// call.
StdoutToFile::StdoutToFile(const std::string& path) {
    std::fflush(stdout);
    const int kept = _dup(1);
    const int file =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (kept >= 0 && file >= 0 && _dup2(file, 1) == 0) {
        report_ = _fdopen(kept, "w");
    }
    if (report_ == nullptr && kept >= 0) {
        _close(kept);
    }
    if (file >= 0) {
        _close(file);
    }
}

void StdoutToFile::Restore() {
    if (report_ == nullptr) {
        return;
    }
    // Text still buffered in stdout must leave before descriptor 1 changes, or it would land in
    // the restored output.
    std::fflush(stdout);
    std::fflush(report_);
    _dup2(_fileno(report_), 1);
    std::fclose(report_);
    report_ = nullptr;
}

std::string FreshTemporaryFolder(const std::string& name) {
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) {
        return "";
    }
    const std::string folder =
        std::string(temp, n) + "norvale-" + name + "-" + std::to_string(GetCurrentProcessId());
    std::error_code failed;
    std::filesystem::remove_all(folder, failed);
    std::filesystem::create_directories(folder, failed);
    return failed ? "" : folder;
}

} // namespace substitute
