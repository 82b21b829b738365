// The debug log as the built plugin writes it: the file's bytes, its life from load to unload,
// its fallback names when another copy holds the file, the echo on standard output, and whole
// lines when two threads log at once.
#include "support/fixture.h"
#include "support/stdout_capture.h"

#include <windows.h>

#include <share.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using norvale_test::kStartLines;
using norvale_test::PluginTest;
using norvale_test::ReadWhole;
using norvale_test::StdoutCapture;

// Checks the log from outside the plugin, by its bytes. The tests run the plugin through the
// fixture's host, then compare the file or the captured standard output with the expected lines.
// Share modes do much of the work: a second open shows whether the plugin holds its file, and
// HeldNames occupies names to push it on to the next. To see whether file or echo comes first, the
// plugin's output imports are swapped for watchers that record into gWatch and pass the bytes on.
// Names are relative, so the working directory decides which log is meant.
class LogTest : public PluginTest {};

// The six names the log may take, in the order they are tried.
const char* const kNames[] = {"Norvale.log",  "Norvale.log0", "Norvale.log1",
                              "Norvale.log2", "Norvale.log3", "Norvale.log4"};

// The log after the start and one message other than data-loaded.
std::vector<std::string> StartAndOneMessage() {
    std::vector<std::string> lines = kStartLines;
    lines.insert(lines.end(), {"Messaging_Callback begin", "Messaging_Callback end"});
    return lines;
}

// The bytes of a log that holds these lines.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        // The last line gets its CR LF too, and an empty list gives an empty string. The tests
        // compare bytes, so a missing or doubled line end fails.
        out += line + "\r\n";
    }
    return out;
}

// Reads the file as another program would while the plugin writes it: a second open that
// shares writing with the plugin's handle.
bool ReadShared(const char* path, std::string& bytes) {
    // The plugin's handle is open for writing; without FILE_SHARE_WRITE this open would conflict
    // with it and fail with a sharing violation.
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bytes.clear();
    char chunk[4096];
    DWORD got = 0;
    // End of file shows as a successful read of zero bytes, hence the second condition. A log
    // longer than one chunk is gathered over several rounds.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    CloseHandle(file);
    return true;
}

// Names held open by "another copy of the game", writing denied.
class HeldNames {
  public:
    // Takes the first `count` names, at most the six in kNames. Mode "w" creates or empties each
    // file, which is why a held file is later expected to read as empty. A failed open is kept as
    // null for AllHeld to report.
    explicit HeldNames(int count) {
        for (int i = 0; i < count; ++i) {
            // _SH_DENYWR turns away other opens for writing but not for reading, so a test can
            // still look into a held file.
            files_.push_back(_fsopen(kNames[i], "w", _SH_DENYWR));
        }
    }
    ~HeldNames() {
        for (std::FILE* f : files_) {
            if (f != nullptr) {
                std::fclose(f);
            }
        }
    }
    // A copy would close the same streams a second time.
    HeldNames(const HeldNames&) = delete;
    HeldNames& operator=(const HeldNames&) = delete;

    // Asserted before the plugin starts: a name that was not really held would be free for the
    // plugin and shift the expected result. True when no names were asked for.
    bool AllHeld() const {
        for (std::FILE* f : files_) {
            if (f == nullptr) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<std::FILE*> files_;
};

TEST_F(LogTest, a_line_that_begins_with_a_tab_is_written_with_the_tab) {
    // The refusal for missing messaging is a line that starts with a tab. The query stops there,
    // so no end line follows it.
    host.Config().offerMessaging = false;
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    ASSERT_FALSE(host.Query());
    std::string raw;
    substitute::ReadLogLines("Norvale.log", &raw);
    EXPECT_EQ(raw, "SKSEPlugin_Query begin\r\n\tcouldn't get messaging interface\r\n");
}

TEST_F(LogTest, each_line_holds_its_text_alone_and_ends_in_CR_LF) {
    StartPlugin();
    host.SendHostMessage(0);
    EXPECT_EQ(ReadWhole("Norvale.log"), Join(StartAndOneMessage()));
}

TEST_F(LogTest, the_file_begins_empty_at_each_new_load) {
    // The first load is refused so that it leaves a line which a normal start does not write; a
    // remainder of it in the second log would show.
    host.Config().isEditor = 1;
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    ASSERT_FALSE(host.Query());
    host.UnloadPlugin();
    // Nothing is written at closing.
    EXPECT_EQ(ReadWhole("Norvale.log"),
              Join({"SKSEPlugin_Query begin", "loaded in editor, marking as incompatible"}));

    host.Config().isEditor = 0;
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    // Emptied at opening, and nothing written there.
    EXPECT_EQ(ReadWhole("Norvale.log"), "");
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.Load());
    EXPECT_EQ(ReadWhole("Norvale.log"), Join(kStartLines));
}

TEST_F(LogTest, a_line_can_be_read_by_another_reader_as_soon_as_the_call_returns) {
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    std::vector<std::string> lines;
    std::string bytes;
    // The plugin is still loaded and holds the file, so text waiting in a buffer would be missing
    // here. The same read is repeated after each later call.
    ASSERT_TRUE(ReadShared("Norvale.log", bytes)) << GetLastError();
    EXPECT_EQ(bytes, "");

    ASSERT_TRUE(host.Query());
    lines = {"SKSEPlugin_Query begin", "SKSEPlugin_Query end"};
    ASSERT_TRUE(ReadShared("Norvale.log", bytes)) << GetLastError();
    EXPECT_EQ(bytes, Join(lines));

    ASSERT_TRUE(host.Load());
    lines = kStartLines;
    ASSERT_TRUE(ReadShared("Norvale.log", bytes)) << GetLastError();
    EXPECT_EQ(bytes, Join(lines));

    host.SendHostMessage(3);
    lines = StartAndOneMessage();
    ASSERT_TRUE(ReadShared("Norvale.log", bytes)) << GetLastError();
    EXPECT_EQ(bytes, Join(lines));
}

TEST_F(LogTest, the_file_is_held_with_writing_denied_until_the_module_is_unloaded) {
    StartPlugin();
    // _SH_DENYNO denies nothing itself, so a refusal comes from the share mode of the plugin's
    // handle. Mode "a" asks for write access without emptying the file.
    std::FILE* writer = _fsopen("Norvale.log", "a", _SH_DENYNO);
    EXPECT_EQ(writer, nullptr) << "a second writer got in while the plugin is loaded";
    if (writer != nullptr) {
        std::fclose(writer);
    }
    host.UnloadPlugin();
    writer = _fsopen("Norvale.log", "a", _SH_DENYNO);
    EXPECT_NE(writer, nullptr) << "the file stayed held after unload";
    if (writer != nullptr) {
        std::fclose(writer);
    }
}

TEST_F(LogTest, the_log_takes_the_first_name_that_no_other_copy_holds) {
    // With held = 2, Norvale.log and Norvale.log0 are taken: the log must be in Norvale.log1, the
    // two held files stay empty, and Norvale.log2 to Norvale.log4 must not exist.
    for (int held = 0; held <= 5; ++held) {
        SCOPED_TRACE(std::to_string(held) + " names held, the log expected in " + kNames[held]);
        // Each round gets its own directory, so files made in an earlier round do not count as
        // names made in this one.
        const std::string directory = Directory() + "\\held" + std::to_string(held);
        std::filesystem::create_directories(directory);
        ASSERT_TRUE(SetCurrentDirectoryA(directory.c_str()));
        {
            // Taken before the plugin starts, because the log is opened during the load, and
            // released at the end of the block, after the unload.
            HeldNames names(held);
            ASSERT_TRUE(names.AllHeld());
            StartPlugin();
            EXPECT_EQ(ReadWhole(kNames[held]), Join(kStartLines));
            // The name taken is held against other writers like the first one.
            std::FILE* writer = _fsopen(kNames[held], "a", _SH_DENYNO);
            EXPECT_EQ(writer, nullptr) << "a second writer got in";
            if (writer != nullptr) {
                std::fclose(writer);
            }
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE(kNames[i]);
                if (i < held) {
                    EXPECT_EQ(ReadWhole(kNames[i]), "") << "a held file was written";
                } else if (i > held) {
                    EXPECT_FALSE(std::filesystem::exists(kNames[i])) << "a later name was made";
                }
            }
            host.UnloadPlugin();
        }
        ASSERT_TRUE(SetCurrentDirectoryA(Directory().c_str()));
    }
}

TEST_F(LogTest, with_all_six_names_held_the_plugin_runs_and_logs_to_standard_output_only) {
    HeldNames names(6);
    ASSERT_TRUE(names.AllHeld());
    // Results are kept and asserted after the output is collected: GoogleTest prints failures to
    // standard output, where they would land among the captured lines.
    bool loaded = false;
    bool queried = false;
    bool started = false;
    StdoutCapture capture("stdout.txt");
    ASSERT_TRUE(capture.Started());
    loaded = host.LoadPlugin();
    queried = loaded && host.Query();
    started = queried && host.Load();
    if (started) {
        host.SendHostMessage(0);
    }
    const std::vector<std::string> output = capture.Lines();

    ASSERT_TRUE(loaded) << host.LastError();
    EXPECT_TRUE(queried);
    EXPECT_TRUE(started);
    EXPECT_EQ(output, StartAndOneMessage());
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        // The capture file is meant to hold the log's text, so it is the one left out of the
        // search.
        if (name != "stdout.txt") {
            SCOPED_TRACE(name);
            EXPECT_EQ(ReadWhole(name).find("SKSEPlugin"), std::string::npos);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("Norvale.log5"));
}

// Watches what the plugin writes to standard output through whichever of the C runtime's
// writers it uses, and notes what the log file held when each echoed line began.
struct Echo {
    // The line without its line feed.
    std::string text;
    // The log file as it stood when the first byte of this line arrived.
    std::string fileThen;
};

// Rebuilds lines however the plugin cuts its output. `pending`, `fileThen` and `atLineStart` last
// from one Observe to the next, so a line may come byte by byte or in one piece.
struct EchoWatch {
    std::vector<Echo> echoes;
    std::string pending;
    std::string fileThen;
    bool atLineStart = true;

    // For "ab\n" sent through fputc, the first call reads the file and keeps 'a', the second adds
    // 'b', and the third stores "ab" with that reading and marks a new line start. Text without a
    // line feed stays in `pending` and does not count as an echo.
    void Observe(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (atLineStart) {
                fileThen = ReadWhole("Norvale.log");
                atLineStart = false;
            }
            if (bytes[i] == '\n') {
                echoes.push_back(Echo{pending, fileThen});
                pending.clear();
                atLineStart = true;
            } else {
                pending += bytes[i];
            }
        }
    }
};
// Global because the replaced imports are plain C functions, with no parameter through which to
// pass an object.
EchoWatch gWatch;

// Observes first and writes second, so the file is read before the byte goes to standard output.
// The comparison with stdout needs the plugin and this test to share one C runtime, where the
// pointer is the same.
int WatchFputc(int c, std::FILE* stream) {
    if (stream == stdout) {
        const char ch = static_cast<char>(c);
        gWatch.Observe(&ch, 1);
    }
    return std::fputc(c, stream);
}

int WatchFputs(const char* text, std::FILE* stream) {
    if (stream == stdout) {
        // fputs adds no line feed of its own, so the text is all that will be written.
        gWatch.Observe(text, std::strlen(text));
    }
    return std::fputs(text, stream);
}

std::size_t WatchFwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
    if (stream == stdout) {
        // fwrite counts items, so the number of bytes is size * count.
        gWatch.Observe(static_cast<const char*>(data), size * count);
    }
    return std::fwrite(data, size, count, stream);
}

// Formats first, because the watcher needs the final text and a va_list can be walked only once. A
// result over 8191 characters is cut to fit the buffer. There is no stream to compare, as printf
// writes to stdout.
int WatchPrintf(const char* format, ...) {
    char text[8192];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gWatch.Observe(text, std::strlen(text));
    // The finished text goes out through fputs, so a percent sign in it is not taken as a format
    // again. The result follows printf: the length, or a negative number on failure.
    return std::fputs(text, stdout) >= 0 ? length : -1;
}

TEST_F(LogTest, every_line_reaches_standard_output_after_the_file) {
    // The module must be in memory before its imports can be replaced, and that must happen before
    // the query writes the first line.
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    const struct {
        const char* name;
        void* watch;
    } writers[] = {
        {"fputc", reinterpret_cast<void*>(&WatchFputc)},
        {"fputs", reinterpret_cast<void*>(&WatchFputs)},
        {"fwrite", reinterpret_cast<void*>(&WatchFwrite)},
        {"printf", reinterpret_cast<void*>(&WatchPrintf)},
    };
    for (const auto& writer : writers) {
        host.ReplacePluginImport(writer.name, writer.watch);
    }
    // Clears what an earlier run in the same process may have left, such as a half-finished line.
    gWatch = EchoWatch{};
    bool started = false;
    StdoutCapture capture("stdout.txt");
    ASSERT_TRUE(capture.Started());
    started = host.Query() && host.Load();
    if (started) {
        host.SendHostMessage(0);
    }
    const std::vector<std::string> output = capture.Lines();
    ASSERT_TRUE(started);

    const std::vector<std::string> lines = StartAndOneMessage();
    EXPECT_EQ(output, lines);
    // An ASSERT, since the loop uses the index of each line for the echoes as well.
    ASSERT_EQ(gWatch.echoes.size(), lines.size()) << "echoes seen on the watched writers";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(gWatch.echoes[i].text, lines[i]);
        // The file already held this line, and every one before it, whole.
        EXPECT_EQ(gWatch.echoes[i].fileThen,
                  Join(std::vector<std::string>(lines.begin(),
                                                lines.begin() + static_cast<long>(i) + 1)));
    }
}

TEST_F(LogTest, two_threads_logging_at_once_never_mix_their_lines) {
    constexpr int kFlushesPerThread = 1000;
    StartPlaying();
    // The start has written its own lines to the file; they are skipped when the file is checked
    // below.
    const std::size_t startLines = LogLines().size();

    std::atomic<int> ready{0};
    std::atomic<int> failedFlushes{0};
    StdoutCapture capture("stdout.txt");
    ASSERT_TRUE(capture.Started());
    auto flushMany = [&] {
        // Each thread reports in and then spins until both have, so that the flushes overlap
        // instead of one thread finishing before the other begins.
        ++ready;
        while (ready.load() < 2) {
        }
        for (int i = 0; i < kFlushesPerThread; ++i) {
            // Both threads may count here, hence the atomic. The total is checked after the joins,
            // with the capture already read.
            if (!host.Flush(1.0f, false)) {
                ++failedFlushes;
            }
        }
    };
    std::thread first(flushMany);
    std::thread second(flushMany);
    first.join();
    second.join();
    const std::vector<std::string> output = capture.Lines();

    EXPECT_EQ(failedFlushes.load(), 0) << "flushes that found no registered function";
    const std::vector<std::string> file = LogLines();
    // Without this, begin() + startLines could lie past the end of a log that came out too short.
    ASSERT_GE(file.size(), startLines);
    struct Sink {
        const char* name;
        std::vector<std::string> lines;
    };
    const Sink sinks[] = {
        {"the file",
         std::vector<std::string>(file.begin() + static_cast<long>(startLines), file.end())},
        {"standard output", output},
    };
    // The captured output needs no lines skipped, because the capture began after the start.
    for (const Sink& sink : sinks) {
        SCOPED_TRACE(sink.name);
        int begins = 0;
        int ends = 0;
        int others = 0;
        for (const std::string& line : sink.lines) {
            // Only whole lines are required. The begin and end of one thread may fall between
            // those of the other, so the lines are counted and their order is left open.
            if (line == "FlushBufferedExperience begin") {
                ++begins;
            } else if (line == "FlushBufferedExperience end") {
                ++ends;
            } else {
                ADD_FAILURE() << "a mixed or unknown line: [" << line << "]";
                // Stops at the sixth bad line, so that a badly mixed log does not flood the
                // report.
                if (++others > 5) {
                    break;
                }
            }
        }
        // Each flush writes one begin and one end, so two threads with 1000 flushes each give 2000
        // of both in either sink. A lost line shows here even when no line is mixed.
        EXPECT_EQ(begins, 2 * kFlushesPerThread);
        EXPECT_EQ(ends, 2 * kFlushesPerThread);
    }
}

} // namespace
