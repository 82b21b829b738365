// A long play session: a million skill gains and ten thousand sleeps. Nothing the plugin does per
// gain or per sleep may take game heap or process memory that it keeps, and no point is lost.
#include "support/fixture.h"
#include "support/process.h"
#include "support/stdout_capture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;

constexpr long long kGains = 1000000;
constexpr long long kGainsPerSleep = 100; // ten thousand sleeps
constexpr long long kGainsPerSample = 100000;
// The bound on private memory gained over the session, after a warm-up of the same work: 16
// pages, for the C runtime's heap and Wine. Nothing of the plugin's may grow per gain or per
// sleep; 16 bytes kept per sleep would already break it.
constexpr long long kPrivateBound = 64 << 10;

class LongSessionTest : public PluginTest {
  protected:
    // Gains of 1, 2, 3 or 4 points in turn over the 18 skills, a sleep after every hundred,
    // interrupted every other time; `raised` sums the points per skill.
    void Play(long long from, long long to, double (&raised)[kSlots]) {
        for (long long n = from; n < to; ++n) {
            const auto k = static_cast<u32>(n % kSlots);
            const auto points = static_cast<float>(1 + n % 4);
            host.GainSkill(host.Player(), kFirstSkill + k, points);
            raised[k] += static_cast<double>(points);
            if ((n + 1) % kGainsPerSleep == 0) {
                host.Flush(1.0f, (n + 1) / kGainsPerSleep % 2 == 0);
                host.ClearCalls(); // the substitute's own record of calls, not the plugin's
            }
        }
    }

    int HeapInUse() const { return host.Allocations() - host.Frees(); }
};

TEST_F(LongSessionTest, a_million_gains_and_ten_thousand_sleeps_keep_no_memory_and_lose_no_point) {
    // Share 0.5 and interrupted factor 0.5: each slot stays a small multiple of a quarter point,
    // so every sum below is exact.
    WriteIni("[General]\r\nfPercentRequiresSleep=0.5\r\nfInteruptedPenaltyPercent=0.5\r\n");
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordGains(false);
    const int registered = HeapInUse();
    EXPECT_EQ(registered, 5) << "the five native-function objects";

    double raised[kSlots] = {};
    long long start = 0;
    long long peak = 0;
    int heapPeak = registered;
    {
        // No assertion in here: a failure's message would go to the echo file.
        const StdoutCapture echo("echo.txt");
        Play(0, kGainsPerSample, raised); // warm-up: the runtime's heap and Wine settle
        start = CommittedBytes();
        for (long long n = kGainsPerSample; n < kGainsPerSample + kGains; n += kGainsPerSample) {
            Play(n, n + kGainsPerSample, raised);
            heapPeak = std::max(heapPeak, HeapInUse());
            peak = std::max(peak, CommittedBytes() - start);
        }
    }
    std::printf("game heap blocks %d at most, committed memory gained %lld bytes at most, %lld "
                "allowed\n",
                heapPeak, peak, kPrivateBound);
    ASSERT_GT(start, 0) << "no memory figure";
    // The plugin handled every gain and every sleep, the warm-up's included.
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(Count(lines, "AdvanceSkill_Hooked end"), kGainsPerSample + kGains);
    EXPECT_EQ(Count(lines, "FlushBufferedExperience end"),
              (kGainsPerSample + kGains) / kGainsPerSleep);
    EXPECT_EQ(heapPeak, registered);
    EXPECT_EQ(HeapInUse(), registered);
    EXPECT_LE(peak, kPrivateBound);

    Buffer slots{};
    ASSERT_TRUE(SaveAndRead(host, slots));
    for (u32 k = 0; k < kSlots; ++k) {
        const float left = slots[k];
        const double paid = host.GainedPoints(kFirstSkill + k);
        EXPECT_GE(left, 0.0f) << "skill index " << kFirstSkill + k;
        EXPECT_EQ(paid + static_cast<double>(left), raised[k])
            << "skill index " << kFirstSkill + k << ": the game received " << paid
            << ", the buffer holds " << left;
    }
}

} // namespace
} // namespace norvale_test
