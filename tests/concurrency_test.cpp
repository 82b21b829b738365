// Deposits and releases at the same time: the game's thread raising gains while another thread
// flushes, and a gain raised from inside the game's own AdvanceSkill during a release. Every
// value is exactly representable, so every point must be accounted for exactly.
#include "support/fixture.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::SkillGain;

// Set on the thread that flushes, whose calls into the game then take a moment, as the game's
// own processing does: gains raised meanwhile land while a release is paying.
thread_local bool tReleasing = false;

class ConcurrencyTest : public PluginTest {
  protected:
    Buffer Saved() { return SavedBuffer("concurrency.skse"); }

    // Runs `work` on a thread of its own; a deadlock ends the process rather than the run.
    void WithinSeconds(int seconds, const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!done) {
            ADD_FAILURE() << "still running after " << seconds << " s: deadlocked";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        worker.join();
    }
};

struct RaceCase {
    const char* name;
    const char* share;
    float points;
    int gains;
};

const RaceCase kRaces[] = {
    {"share 1.0, whole points", "1.0", 1.0f, 20000},
    {"share 0.5, half points", "0.5", 0.5f, 20000},
};

TEST_F(ConcurrencyTest, gains_raised_while_another_thread_flushes_are_all_paid_exactly_once) {
    for (const RaceCase& c : kRaces) {
        SCOPED_TRACE(c.name);
        WriteIni(std::string("[General]\r\nfPercentRequiresSleep=") + c.share + "\r\n");
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        host.SetRecordGains(false);
        host.SetOnGain([](const void*, u32, float) {
            if (tReleasing) {
                std::this_thread::yield();
            }
        });

        std::atomic<bool> flushing{false};
        std::atomic<bool> raised{false};
        std::atomic<long> flushes{0};
        WithinSeconds(240, [&] {
            std::thread releaser([&] {
                tReleasing = true;
                do {
                    host.Flush(0.0f, false);
                    ++flushes;
                    flushing = true;
                } while (!raised);
            });
            while (!flushing) {
                std::this_thread::yield();
            }
            for (int i = 0; i < c.gains; ++i) {
                host.GainSkill(host.Player(), 6 + static_cast<u32>(i) % kSlots, c.points);
            }
            raised = true;
            releaser.join();
        });
        host.SetOnGain(nullptr);
        host.Flush(0.0f, false);

        EXPECT_GT(flushes.load(), 1) << "the releases ran alongside the gains";
        for (u32 k = 0; k < kSlots; ++k) {
            SCOPED_TRACE("skill index " + std::to_string(k + 6));
            const int count = c.gains / static_cast<int>(kSlots) +
                              (static_cast<int>(k) < c.gains % static_cast<int>(kSlots) ? 1 : 0);
            EXPECT_EQ(host.GainedPoints(k + 6), count * static_cast<double>(c.points));
        }
        const Buffer left = Saved();
        for (u32 k = 0; k < kSlots; ++k) {
            EXPECT_EQ(Show(left[k]), Show(0.0f)) << "skill index " << k + 6;
        }
        host.UnloadPlugin();
    }
}

// The game may raise another gain from inside the call that a release makes. The release must
// not hold its guard across that call, and the gain that lands meanwhile must stay held back.
TEST_F(ConcurrencyTest, a_gain_raised_inside_the_games_call_during_a_release_is_kept) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    RestoreBuffer(Buffer{10.0f, 1.0f}); // skill indices 6 and 7

    std::atomic<bool> followed{false};
    host.SetOnGain([&](const void*, u32 skillIndex, float points) {
        if (skillIndex == 6 && points == 10.0f && !followed.exchange(true)) {
            host.GainSkill(host.Player(), 6, 2.0f); // same skill as the one being paid
        }
    });
    WithinSeconds(30, [&] { host.Flush(0.0f, false); });
    host.SetOnGain(nullptr);

    ASSERT_TRUE(followed);
    const std::vector<SkillGain> gains = host.Gains();
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_EQ(gains[0].skillIndex, 6u);
    EXPECT_EQ(Show(gains[0].points), Show(10.0f)) << "the release";
    EXPECT_EQ(gains[1].skillIndex, 6u);
    EXPECT_EQ(Show(gains[1].points), Show(0.0f)) << "the follow-up, held back whole";
    EXPECT_EQ(gains[2].skillIndex, 7u);
    EXPECT_EQ(Show(gains[2].points), Show(1.0f)) << "the release goes on";
    EXPECT_EQ(Show(Saved()[0]), Show(2.0f)) << "the follow-up waits in its slot";

    host.ClearGains();
    host.Flush(0.0f, false);
    EXPECT_EQ(host.GainedPoints(6), 2.0);
    EXPECT_EQ(Show(Saved()[0]), Show(0.0f));
}

} // namespace
} // namespace norvale_test
