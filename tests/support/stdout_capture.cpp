// Moving the C runtime's descriptor 1 into a file and back.
#include "support/stdout_capture.h"

#include "support/fixture.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <utility>

namespace norvale_test {

StdoutCapture::StdoutCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stdout);
    saved_ = _dup(_fileno(stdout));
    const int fd =
        _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    started_ = saved_ >= 0 && fd >= 0 && _dup2(fd, _fileno(stdout)) == 0;
    if (fd >= 0) {
        _close(fd);
    }
}

void StdoutCapture::Stop() {
    if (saved_ >= 0) {
        std::fflush(stdout);
        _dup2(saved_, _fileno(stdout));
        _close(saved_);
        saved_ = -1;
    }
}

std::vector<std::string> StdoutCapture::Lines() {
    Stop();
    const std::string bytes = ReadWhole(path_);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', start)) {
        std::size_t end = at;
        if (end > start && bytes[end - 1] == '\r') {
            --end;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = at + 1;
    }
    if (start < bytes.size()) {
        lines.push_back(bytes.substr(start));
    }
    return lines;
}

} // namespace norvale_test
