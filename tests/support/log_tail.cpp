// Reading the log's new lines through one open handle.
#include "support/log_tail.h"

#include "substitute/host/substitute.h"

namespace norvale_test {

std::vector<std::string> LogTail::NewLines() {
    if (!in_.is_open()) {
        in_.open(path_, std::ios::binary);
        if (!in_.is_open()) {
            return {}; // no log yet
        }
    }
    in_.clear(); // the last read stopped at the end of the file
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (end < 0) {
        return {};
    }
    const auto size = static_cast<std::size_t>(end);
    if (size < read_) {
        read_ = 0; // the log was started afresh
    }
    std::string bytes(size - read_, '\0');
    in_.seekg(static_cast<std::streamoff>(read_));
    in_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in_.gcount()));
    std::size_t consumed = 0;
    std::vector<std::string> lines = substitute::SplitLogLines(bytes, &consumed);
    read_ += consumed; // an unterminated tail is read again next time
    return lines;
}

} // namespace norvale_test
