// Deposits and releases at the same time: the game's thread raising gains while another thread
// flushes, two flushes at once, many threads depositing into one slot, and a gain raised from
// inside the game's own AdvanceSkill during a release. Every
// value is exactly representable, so every point must be accounted for exactly.
#include "support/fixture.h"
#include "support/stdout_capture.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::SkillGain;

// Set on the thread that flushes, whose calls into the game then take a moment, as the game's
// own processing does: gains raised meanwhile land while a release is paying.
thread_local bool tReleasing = false;

class ConcurrencyTest : public PluginTest {
  protected:
    Buffer Saved() { return SavedBuffer(); }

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

// Starts `work` on `count` threads that wait for each other and begin at the same moment, and
// joins them.
void AllAtOnce(int count, const std::function<void(int)>& work) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < count) {
                std::this_thread::yield();
            }
            work(t);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Two scripts flushing one full buffer at the same moment: each slot of 100 points pays its 100
// once, to one of them, and ends at zero. A release that lowers a slot only after the game's call
// lets both pay it and leaves the slot at -100.
TEST_F(ConcurrencyTest, two_releases_at_the_same_moment_pay_every_point_exactly_once) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordCalls(false);
    // The game's processing of a gain takes a moment: the other release runs meanwhile.
    host.SetOnGain([](const void*, u32, float) {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::yield();
        }
    });
    constexpr int kRounds = 100;
    Buffer full{};
    full.fill(100.0f);
    int wrongRounds = 0;
    double total = 0.0;
    float lowest = 0.0f;
    std::string first;
    WithinSeconds(120, [&] {
        for (int round = 0; round < kRounds; ++round) {
            RestoreBuffer(full);
            AllAtOnce(2, [&](int) { host.Flush(0.0f, false); });
            const std::vector<SkillGain> gains = host.Gains();
            Buffer left{};
            const bool saved = static_cast<bool>(SaveAndRead(host, left));
            int paid[kSlots] = {};
            bool right = saved && gains.size() == kSlots;
            for (const SkillGain& g : gains) {
                const u32 k = g.skillIndex - kFirstSkill;
                total += static_cast<double>(g.points);
                right = right && k < kSlots && g.points == 100.0f && ++paid[k] == 1;
            }
            for (u32 k = 0; k < kSlots; ++k) {
                right = right && Bits(left[k]) == Bits(0.0f);
                lowest = std::min(lowest, left[k]);
            }
            if (!right && wrongRounds++ == 0) {
                first = "round " + std::to_string(round) + ": " + std::to_string(gains.size()) +
                        " payments";
            }
        }
    });
    host.SetOnGain(nullptr);
    EXPECT_EQ(wrongRounds, 0) << "first: " << first;
    EXPECT_EQ(total, 100.0 * kSlots * kRounds) << "points paid over every round";
    EXPECT_EQ(Show(lowest), Show(0.0f)) << "the lowest slot left after a round";
}

// Gains for one skill on many threads at once, each a read, an add and a write of the same slot:
// without the guard, a write lands on a value another thread has already replaced and a deposit
// is lost. Left to themselves the threads line up behind the log's own guard, one gain's line at
// a time, and almost never meet at the slot. So each gain raises the next from inside the game's
// call, as the game may, and every thread waits there for the others: the next deposits of all
// of them start together. Every deposit is 1.0 and the total stays below 2^24, so it is exact.
thread_local int tChain = 0;

// All `count` threads wait at each round until every one has arrived.
class Rendezvous {
  public:
    explicit Rendezvous(int count) : count_(count) {}
    void Wait() {
        const int round = round_.load();
        if (arrived_.fetch_add(1) + 1 == count_) {
            arrived_ = 0;
            round_.fetch_add(1);
            return;
        }
        for (int spins = 0; round_.load() == round; ++spins) {
            if (spins > 1000) {
                std::this_thread::yield();
            }
        }
    }

  private:
    const int count_;
    std::atomic<int> arrived_{0};
    std::atomic<int> round_{0};
};

TEST_F(ConcurrencyTest, many_threads_depositing_into_one_slot_lose_no_deposit) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordCalls(false);
    host.SetRecordGains(false);
    constexpr int kThreads = 8;
    constexpr int kChains = 40;
    constexpr int kChain = 50; // gains per chain, each raised inside the game's call of the last
    Rendezvous together(kThreads);
    host.SetOnGain([&](const void*, u32, float) {
        together.Wait();
        if (++tChain < kChain) {
            host.GainSkill(host.Player(), 9, 1.0f);
        }
    });
    {
        const StdoutCapture echo("echo.txt"); // the end line of every gain
        WithinSeconds(240, [&] {
            AllAtOnce(kThreads, [&](int) {
                for (int i = 0; i < kChains; ++i) {
                    tChain = 0;
                    host.GainSkill(host.Player(), 9, 1.0f);
                }
            });
        });
    }
    host.SetOnGain(nullptr);
    EXPECT_EQ(Show(Saved()[3]), Show(static_cast<float>(kThreads * kChains * kChain)))
        << kThreads << " threads of " << kChains << " chains of " << kChain << " gains";
    EXPECT_EQ(host.GainedPoints(9), 0.0) << "share 1.0: nothing reaches the skill at once";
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

// A script asks for the total while loads replace the buffer, one after another: all 1.0, then
// all 2.0. The total is read under the buffer's guard, so each answer is the total of one whole
// buffer: 36 or 18, or 0 (each load's revert empties the buffer first), never a sum of slots
// taken from two of them.
TEST_F(ConcurrencyTest, the_total_asked_during_loads_is_always_that_of_one_whole_buffer) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordCalls(false);
    Buffer ones{};
    ones.fill(1.0f);
    Buffer twos{};
    twos.fill(2.0f);
    constexpr int kLoads = 20000;
    std::atomic<bool> loading{true};
    std::atomic<bool> asking{false};
    long answers = 0;
    long wrong = 0;
    std::string first; // the first wrong answer; both written by the asking thread only
    {
        const StdoutCapture echo("echo.txt"); // the load's log lines
        WithinSeconds(240, [&] {
            std::thread asker([&] {
                do {
                    norvale::ScriptValue result = substitute::RawScriptValue(~0ull, 0);
                    const bool called =
                        host.CallNative("Norvale", "GetBufferedExperience", {}, &result);
                    const float total = FromBits(static_cast<u32>(result.data.raw));
                    if (!called || result.type != 4u ||
                        (Bits(total) != Bits(0.0f) && Bits(total) != Bits(18.0f) &&
                         Bits(total) != Bits(36.0f))) {
                        if (wrong++ == 0) {
                            first = "answer " + std::to_string(answers) + ": " +
                                    (called ? Show(total) : "no call");
                        }
                    }
                    ++answers;
                    asking = true;
                } while (loading);
            });
            while (!asking) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kLoads; ++i) {
                host.LoadRecords({DataRecord(i % 2 == 0 ? ones : twos)});
            }
            loading = false;
            asker.join();
        });
    }
    EXPECT_EQ(wrong, 0) << "of " << answers << " answers; the first: " << first;
    EXPECT_GT(answers, 1) << "the total was asked for alongside the loads";
    EXPECT_EQ(Show(Saved()[0]), Show(2.0f)) << "the last load's buffer";
}

} // namespace
} // namespace norvale_test
