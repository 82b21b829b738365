// Skill gains, releases, clears and saves on three threads at once, a million operations and
// more: nothing crashes, every save holds a buffer that really existed at one moment, and
// without clears every point raised reaches the game exactly once. The other threads' work is
// counted in gains, not in time: each releases (or saves) once every kStride gains, wherever the
// gain thread then is, so that a run does the same work on two cores as on fifteen.
#include "support/fixture.h"
#include "support/stdout_capture.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;

constexpr long long kGains = 1000000;
constexpr long long kStride = 16;
// Step n of the gain thread holds back 2^((n / 18) % 8) in slot n % 18: the amounts of one slot
// cycle through eight distinct powers of two, so a slot's value tells which of its latest
// deposits it holds.
constexpr long long kCycle = 8;
constexpr long long kCycleSum = 255; // 1 + 2 + ... + 128

long long HeldBack(long long step) {
    return 1LL << ((step / kSlots) % kCycle);
}

// Share 0.5: a gain of 2a holds back a and passes a, both exact.
float Points(long long step) {
    return 2.0f * static_cast<float>(HeldBack(step));
}

u32 SkillOf(long long step) {
    return kFirstSkill + static_cast<u32>(step % kSlots);
}

// True when `value` is the sum of the latest L deposits (L >= 0) into `slot` among the steps
// before `cut`. A release that pays a slot whole, a clear, or a deposit arriving during a release
// each leave a slot holding exactly such a run of its latest deposits.
bool HoldsLatestDeposits(float value, long long slot, long long cut) {
    if (!(value >= 0.0f) || value >= 16777216.0f || value != std::floor(value)) {
        return false;
    }
    const auto v = static_cast<long long>(value);
    if (cut <= slot) {
        return v == 0;
    }
    const long long deposits = (cut - 1 - slot) / kSlots + 1; // the slot's deposits before the cut
    long long latest = 0;                                     // the sum of the t latest of them
    for (long long t = 0; t < kCycle && t <= deposits; ++t) {
        const long long rest = v - latest; // whole cycles of eight before those t
        if (rest >= 0 && rest % kCycleSum == 0 && kCycle * (rest / kCycleSum) + t <= deposits) {
            return true;
        }
        if (t < deposits) {
            latest += 1LL << ((deposits - 1 - t) % kCycle);
        }
    }
    return false;
}

// An image is a state that existed when one cut between `lo` and `hi` (the gain steps known done
// before the copy, and the steps begun by its end) explains every slot at once. An image put
// together from two moments shows some slot older than the deposits that another slot holds.
bool ExistedAtOneCut(const Buffer& slots, long long lo, long long hi) {
    for (long long cut = lo; cut <= hi; ++cut) {
        bool all = true;
        for (long long k = 0; k < kSlots && all; ++k) {
            all = HoldsLatestDeposits(slots[k], k, cut);
        }
        if (all) {
            return true;
        }
    }
    return false;
}

std::string Show(const Buffer& slots) {
    std::string text;
    for (float f : slots) {
        char one[24];
        std::snprintf(one, sizeof one, " %.9g", static_cast<double>(f));
        text += one;
    }
    return text;
}

// Waits until `done` reaches `step`, while the gains go on; false once they are over, so that
// no release or save runs after the last gain, with nothing left to race.
bool AwaitStep(const std::atomic<long long>& done, long long step,
               const std::atomic<bool>& gaining) {
    while (gaining) {
        if (done.load() >= step) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

class StressThreadsTest : public PluginTest {
  protected:
    // The buffer as a save writes it; on the thread that saves, so it only reports.
    ::testing::AssertionResult Saved(Buffer& slots) { return SaveAndRead(host, slots); }
};

TEST_F(StressThreadsTest, every_save_amid_gains_releases_and_clears_holds_a_buffer_that_existed) {
    WriteIni("[General]\r\nfPercentRequiresSleep=0.5\r\n"); // releases pay with factor 1.0
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordGains(false);

    std::atomic<long long> begun{0};
    std::atomic<long long> done{0};
    std::atomic<bool> gaining{true};
    long long releases = 0;
    long long clears = 0;
    long long saves = 0;
    long long unexplained = 0;
    std::string first;
    {
        const StdoutCapture echo("echo.txt");
        std::thread gains([&] {
            for (long long n = 0; n < kGains; ++n) {
                begun.store(n + 1);
                host.GainSkill(host.Player(), SkillOf(n), Points(n));
                done.store(n + 1);
            }
            gaining = false;
        });
        std::thread releaser([&] {
            for (long long step = 0; AwaitStep(done, step, gaining); step += kStride) {
                host.Flush(1.0f, false);
                ++releases;
            }
        });
        std::thread clearsAndSaves([&] {
            for (long long i = 0; AwaitStep(done, i * kStride, gaining); ++i) {
                if (i % 3 == 0) {
                    host.Clear();
                    ++clears;
                }
                Buffer slots{};
                const long long lo = done.load();
                const bool saved = static_cast<bool>(Saved(slots));
                const long long hi = begun.load();
                ++saves;
                if (!saved || !ExistedAtOneCut(slots, lo, hi)) {
                    if (unexplained++ == 0) {
                        first = "steps " + std::to_string(lo) + " to " + std::to_string(hi) +
                                (saved ? ", slots" + Show(slots) : ", no record");
                    }
                }
                host.ClearCalls(); // the substitute's call record would grow without end
            }
        });
        gains.join();
        releaser.join();
        clearsAndSaves.join();
    }
    std::printf("gains %lld, releases %lld, clears %lld, saves %lld\n", kGains, releases, clears,
                saves);

    EXPECT_EQ(unexplained, 0) << "first save that no moment explains: " << first;
    EXPECT_GT(releases, 0);
    EXPECT_GT(saves, 0);
    // Every gain went through the interception, and every release through the script function.
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(Count(lines, "AdvanceSkill_Hooked end"), kGains);
    EXPECT_EQ(Count(lines, "FlushBufferedExperience begin"), releases);
    EXPECT_EQ(Count(lines, "FlushBufferedExperience end"), releases);
    Buffer slots{};
    ASSERT_TRUE(Saved(slots));
    EXPECT_TRUE(ExistedAtOneCut(slots, kGains, kGains)) << "after the run, slots" << Show(slots);
}

TEST_F(StressThreadsTest, gains_and_two_releasing_threads_pay_every_point_exactly_once) {
    // Interrupted releases pay half, the others whole: a slot never holds less than a quarter
    // point or more than a few thousand, so every sum stays exact.
    WriteIni("[General]\r\nfPercentRequiresSleep=0.5\r\nfInteruptedPenaltyPercent=0.5\r\n");
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordGains(false);

    double raised[kSlots] = {};
    std::atomic<bool> gaining{true};
    std::atomic<long long> done{0};
    std::atomic<long long> releases{0};
    {
        const StdoutCapture echo("echo.txt");
        std::thread gains([&] {
            for (long long n = 0; n < kGains; ++n) {
                host.GainSkill(host.Player(), SkillOf(n), Points(n));
                raised[n % kSlots] += static_cast<double>(Points(n));
                if (n % 4096 == 0) {
                    host.ClearCalls();
                }
                done.store(n + 1);
            }
            gaining = false;
        });
        // Two scripts releasing at once, both set off by the same gain: a point paid by both
        // would leave its slot below zero.
        auto release = [&](bool interruptedFirst) {
            bool interrupted = interruptedFirst;
            for (long long step = 0; AwaitStep(done, step, gaining); step += kStride) {
                host.Flush(1.0f, interrupted);
                ++releases;
                interrupted = !interrupted;
            }
        };
        std::thread releaser(release, true);
        std::thread other(release, false);
        gains.join();
        releaser.join();
        other.join();
    }
    std::printf("gains %lld, releases %lld\n", kGains, releases.load());
    EXPECT_GT(releases.load(), 1000);

    // A last release pays whatever is left: every slot then holds nothing, and the game has
    // received exactly what was raised.
    host.Flush(1.0f, false);
    Buffer left{};
    ASSERT_TRUE(Saved(left));
    for (long long k = 0; k < kSlots; ++k) {
        SCOPED_TRACE("skill index " + std::to_string(k + kFirstSkill));
        EXPECT_EQ(norvale_test::Show(left[k]), norvale_test::Show(0.0f))
            << "what the last release left";
        EXPECT_EQ(host.GainedPoints(SkillOf(k)), raised[k]) << "what the game received";
    }
}

} // namespace
} // namespace norvale_test
