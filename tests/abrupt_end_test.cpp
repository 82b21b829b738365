// A game that ends abruptly: a child process plays, writing log lines without end, and is
// ended by TerminateProcess at whatever point it has reached. Every line of a call that had
// returned must be in "Norvale.log", whole; only the line being written may be cut.
#include "support/child.h"
#include "support/fixture.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace norvale_test {
namespace {

// The child stops by itself after this many calls or seconds, should no parent end it.
constexpr long long kChildMostCalls = 3000000;
constexpr int kChildMostSeconds = 60;

// Shared between the parent and the child: the child sets `started` when it is ready to play
// and stores the number of calls that have returned after each one.
struct Progress {
    volatile LONG started;
    volatile LONG64 calls;
};

// The log of a plugin ready to play, before the child's first call.
std::vector<std::string> ReadyLines() {
    std::vector<std::string> lines = kStartLines;
    lines.insert(lines.end(),
                 {"Messaging_Callback begin", "kMessage_DataLoaded", "Messaging_Callback end"});
    return lines;
}

// The child's calls alternate: a skill gain, then a sleep.
std::vector<std::string> LinesOf(long long call) {
    if (call % 2 == 0) {
        return {"AdvanceSkill_Hooked end"};
    }
    return {"FlushBufferedExperience begin", "FlushBufferedExperience end"};
}

// The child, in the folder it is started in; args: the name of the shared Progress.
NORVALE_CHILD(abrupt_end_player) {
    if (args.size() != 1) {
        std::printf("expected the name of the shared progress\n");
        return 2;
    }
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, args[0].c_str());
    auto* progress = mapping == nullptr ? nullptr
                                        : static_cast<Progress*>(MapViewOfFile(
                                              mapping, FILE_MAP_WRITE, 0, 0, sizeof(Progress)));
    if (progress == nullptr) {
        std::printf("cannot map %s, error %lu\n", args[0].c_str(), GetLastError());
        return 1;
    }

    substitute::Substitute host;
    std::string why;
    if (!ReadyToPlay(host, {"Norvale.esp"}, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    host.SetRecordGains(false);

    InterlockedExchange(&progress->started, 1);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kChildMostSeconds);
    for (long long call = 0; call < kChildMostCalls; ++call) {
        if (call % 2 == 0) {
            host.GainSkill(host.Player(), 6, 2.0f);
        } else {
            host.Flush(1.0f, false);
        }
        InterlockedExchange64(&progress->calls, call + 1);
        if (call % 4096 == 0) {
            host.ClearCalls();
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
        }
    }
    return 0;
}

struct Round {
    const char* name;
    long long callsBeforeTheEnd; // the end comes once at least this many calls have returned
};

const Round kRounds[] = {
    {"ended as soon as it is ready to play", 0},
    {"ended after the first call", 1},
    {"ended after a thousand calls", 1000},
    {"ended after two hundred thousand calls", 200000},
};

class AbruptEndTest : public PluginTest {
  protected:
    // Starts the child in `folder`, ends it once `calls` calls have returned, and gives back the
    // number of calls that had returned at the end; -1 when the child never got there.
    long long PlayAndEnd(const std::string& folder, long long calls, std::string* why) {
        const std::string progressName =
            "Local\\norvale-abrupt-end-" + std::to_string(GetCurrentProcessId());
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(Progress), progressName.c_str());
        if (mapping == nullptr) {
            *why = "no shared memory";
            return -1;
        }
        auto* progress =
            static_cast<Progress*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(Progress)));
        const long long reached = Run(folder, progressName, progress, calls, why);
        UnmapViewOfFile(progress);
        CloseHandle(mapping);
        return reached;
    }

  private:
    long long Run(const std::string& folder, const std::string& progressName, Progress* progress,
                  long long calls, std::string* why) {
        ChildProcess child;
        if (!child.Start(abrupt_end_player, {progressName}, folder, folder + "\\child-output.txt",
                         why)) {
            return -1;
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (progress->started == 0 || progress->calls < calls) {
            if (child.Wait(0)) {
                *why = "the child ended by itself after " + std::to_string(progress->calls) +
                       " calls, exit code " + std::to_string(child.ExitCode()) +
                       "; the end of its output:\n" + child.Output(4000);
                return -1;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                *why = "the child did not get there within 60 s";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        child.End(9);
        return progress->calls; // the child is gone: the count no longer moves
    }
};

TEST_F(AbruptEndTest, every_line_written_before_the_game_ends_abruptly_is_in_the_log) {
    int index = 0;
    for (const Round& round : kRounds) {
        SCOPED_TRACE(round.name);
        const std::string folder = Directory() + "\\round-" + std::to_string(index++);
        std::filesystem::create_directories(folder);
        std::string why;
        const long long calls = PlayAndEnd(folder, round.callsBeforeTheEnd, &why);
        ASSERT_GE(calls, round.callsBeforeTheEnd) << why;

        std::string raw;
        const std::vector<std::string> lines =
            substitute::ReadLogLines(folder + "\\Norvale.log", &raw);
        const bool lastWhole = raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "\r\n") == 0;

        // What the returned calls wrote, then what the call under way may have written.
        std::vector<std::string> expected = ReadyLines();
        for (long long c = 0; c < calls; ++c) {
            for (const std::string& line : LinesOf(c)) {
                expected.push_back(line);
            }
        }
        const std::size_t returned = expected.size();
        for (const std::string& line : LinesOf(calls)) {
            expected.push_back(line);
        }

        std::printf("%s: %lld calls returned, %zu lines in the log, last line %s\n", round.name,
                    calls, lines.size(), lastWhole ? "whole" : "cut");
        ASSERT_GE(lines.size(), returned) << "lines of returned calls are missing";
        ASSERT_LE(lines.size(), expected.size()) << "lines that no call wrote";
        if (!lastWhole) {
            ASSERT_GT(lines.size(), returned) << "the line of a returned call was cut";
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool cut = !lastWhole && i + 1 == lines.size();
            const std::string want =
                cut ? (expected[i] + "\r").substr(0, lines[i].size()) : expected[i];
            if (lines[i] != want) {
                FAIL() << "line " << i + 1 << " of " << lines.size() << ": expected \""
                       << expected[i] << "\"" << (cut ? " or a start of it" : "") << ", got \""
                       << lines[i] << "\"";
            }
        }
    }
}

} // namespace
} // namespace norvale_test
