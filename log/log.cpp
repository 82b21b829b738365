// The module-wide log writer: opens the file during static initialisation, writes each message
// whole under a lock, and closes the file during static tear-down.
#include "log/log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <share.h>

namespace norvale {
namespace {

class DebugLog {
  public:
    explicit DebugLog(const char* name) noexcept : stream_(OpenWithFallbacks(name)) {}
    ~DebugLog() {
        if (stream_ != nullptr) {
            (void)std::fclose(stream_);
        }
    }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    void Message(int level, const char* format, std::va_list args);

  private:
    static constexpr bool kFlushAfterWrite = true;
    static constexpr int kFileThreshold = 5;
    static constexpr int kOutputThreshold = 3;
    static constexpr int kDropAbove =
        kFileThreshold > kOutputThreshold ? kFileThreshold : kOutputThreshold;
    static constexpr int kFallbackNames = 5;

    static std::FILE* OpenWithFallbacks(const char* name) noexcept;
    const char* Format(const char* format, std::va_list args);
    void WriteToFile(const char* text);

    std::FILE* stream_;
    // Messages come from the host's callbacks and the script functions on any thread; the lock
    // keeps the shared buffer and each line whole.
    SRWLOCK lock_ = SRWLOCK_INIT;
    char buffer_[8192] = {};
};

std::FILE* DebugLog::OpenWithFallbacks(const char* name) noexcept {
    // Write sharing denied: a second copy of the game must not interleave its lines with ours,
    // so it falls back to the next name instead.
    std::FILE* stream = _fsopen(name, "w", _SH_DENYWR);
    char fallback[MAX_PATH];
    for (int i = 0; stream == nullptr && i < kFallbackNames; ++i) {
        (void)std::snprintf(fallback, sizeof fallback, "%s%d", name, i);
        stream = _fsopen(fallback, "w", _SH_DENYWR);
    }
    return stream;
}

// A failed write loses that line and nothing else, so no result is looked at.
void DebugLog::WriteToFile(const char* text) {
    (void)std::fputs(text, stream_);
    if (kFlushAfterWrite) {
        (void)std::fflush(stream_);
    }
    (void)std::fputc('\n', stream_);
    if (kFlushAfterWrite) {
        (void)std::fflush(stream_);
    }
}

void DebugLog::Message(int level, const char* format, std::va_list args) {
    if (level > kDropAbove) {
        return;
    }
    AcquireSRWLockExclusive(&lock_);
    const char* const text = Format(format, args);
    if (level <= kFileThreshold && stream_ != nullptr) {
        WriteToFile(text);
    }
    if (level <= kOutputThreshold) {
        (void)std::printf("%s\n", text);
    }
    ReleaseSRWLockExclusive(&lock_);
}

// Most messages are plain text, the one of every skill gain among them: without a '%' a format
// is its own text and is written as it stands, not copied through vsnprintf one character at a
// time. A format with a '%' ("%%" too) is formatted. Either way a message too long for the
// buffer is cut at the same 8191 characters, never overrun.
const char* DebugLog::Format(const char* format, std::va_list args) {
    std::size_t length = 0;
    while (format[length] != '\0' && format[length] != '%') {
        ++length;
    }
    if (format[length] == '%') {
        (void)std::vsnprintf(buffer_, sizeof buffer_, format, args);
        return buffer_;
    }
    if (length < sizeof buffer_) {
        return format;
    }
    std::memcpy(buffer_, format, sizeof buffer_ - 1);
    buffer_[sizeof buffer_ - 1] = '\0';
    return buffer_;
}

DebugLog gDebugLog("Norvale.log");

} // namespace

// The printf-style form is the one every caller writes; NOLINTNEXTLINE(cert-dcl50-cpp)
void LogMessage(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    gDebugLog.Message(3, format, args);
    va_end(args);
}

} // namespace norvale
