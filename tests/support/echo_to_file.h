// Long runs send the plugin's echo of each log line to a file: under Wine a write to standard
// output costs a few microseconds to a file or pipe but close to a millisecond to a null device,
// so a run of a million lines must not depend on where the caller's output leads.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

namespace norvale_test {

// The plugin and the test share one C runtime, so moving descriptor 1 moves the plugin's echo.
class EchoToFile {
  public:
    explicit EchoToFile(const char* path) {
        std::fflush(stdout);
        saved_ = _dup(1);
        const int file =
            _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (file >= 0) {
            _dup2(file, 1);
            _close(file);
        }
    }
    ~EchoToFile() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            _dup2(saved_, 1);
            _close(saved_);
        }
    }
    EchoToFile(const EchoToFile&) = delete;
    EchoToFile& operator=(const EchoToFile&) = delete;

  private:
    int saved_ = -1;
};

} // namespace norvale_test
