// Strange settings files: thousands of random values for the four keys, each file read by a
// fresh plugin and its settings values seen through what the plugin then does. A value written in
// a form whose meaning the generator knows (a dyadic fraction, a whole number of hours, a flag
// word) must give exactly that meaning; any other (junk, NaN, hexadecimal, a value cut at 15
// characters) must still give values in their ranges.
#include "support/fixture.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::SkillGain;

constexpr const char* kFlagKey = "bEnableSleepTimeRequirement";
constexpr const char* kHoursKey = "iMinHoursSleepNeeded";
constexpr const char* kShareKey = "fPercentRequiresSleep";
constexpr const char* kFactorKey = "fInteruptedPenaltyPercent";
// A fresh plugin per file and its six releases cost about 25 ms under Wine: this many files per
// test case keeps each case under half a minute.
constexpr int kFilesPerSeed = 1000;

// What a file's values must be where its text fixes them; -1 where it does not. An absent key
// and a file without the section give the defaults: flag clear, 7 hours, share and factor 1.0.
struct Known {
    int flag = 0;
    int hours = 7;
    float share = 1.0f;
    float factor = 1.0f;
};

struct Word {
    const char* text;
    int value;
};

// Flag words: bit 0 decides.
const Word kFlags[] = {{"0", 0}, {"1", 1},  {"3", 1},    {"2", 0},  {"-1", 1},  {"12", 0},
                       {"7", 1}, {"00", 0}, {"0001", 1}, {"-2", 0}, {"255", 1}, {"256", 0}};

struct Fraction {
    const char* text;
    float value;
};

// Fractions as a player may write them: one half is 0.5, a magnitude above 1 counts as 1.0, and
// a sign is ignored.
const Fraction kFractions[] = {
    {"0.5", 0.5f},      {"0", 0.0f},        {"1", 1.0f},          {"1.0", 1.0f},
    {".25", 0.25f},     {"0.75", 0.75f},    {"5e-1", 0.5f},       {"2.5E-1", 0.25f},
    {"-0.5", 0.5f},     {"+0.125", 0.125f}, {"2", 1.0f},          {"-7.25", 1.0f},
    {"1e3", 1.0f},      {"0.5abc", 0.5f},   {"-0", 0.0f},         {"1.5", 1.0f},
    {"0.5 junk", 0.5f}, {"100", 1.0f},      {"0.0625x", 0.0625f},
};

// ---- random values of every shape a hand-edited or damaged file may hold

class ValueMaker {
  public:
    explicit ValueMaker(unsigned seed) : random_(seed) {}

    // One settings file's text; `values` receives each key's written text ("(absent)" when the
    // key is left out) for the failure message, `known` what the values must be.
    std::string File(std::string& values, Known& known) {
        const bool section = Pick(20) != 0;
        std::string ini = section ? "[General]\r\n" : "";
        values = section ? "" : "(no section)\n";
        known = Known{};
        const char* keys[] = {kFlagKey, kHoursKey, kShareKey, kFactorKey};
        for (int k = 0; k < 4; ++k) {
            if (Pick(10) == 0) {
                values += std::string(keys[k]) + " (absent)\n";
                continue;
            }
            const bool meaning = Pick(3) != 0;
            std::string value;
            if (k == 0) {
                value = meaning ? FlagWord(known.flag) : Decorated(true);
                known.flag = meaning ? known.flag : -1;
            } else if (k == 1) {
                value = meaning ? Hours(known.hours) : Decorated(true);
                known.hours = meaning ? known.hours : -1;
            } else {
                float& field = k == 2 ? known.share : known.factor;
                value = meaning ? KnownFraction(field) : Decorated(false);
                field = meaning ? field : -1.0f;
            }
            const char* equals = Pick(4) == 0 ? " = " : "=";
            ini += std::string(keys[k]) + equals + value + "\r\n";
            values += std::string(keys[k]) + equals + "[" + value + "]\n";
        }
        if (!section) {
            known = Known{}; // keys outside the section are not read
        }
        return ini;
    }

  private:
    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(random_); }
    template <std::size_t N> const char* OneOf(const char* const (&list)[N]) {
        return list[Pick(N)];
    }
    std::string Digits(u32 most) {
        std::string d(1 + Pick(most), '0');
        for (char& c : d) {
            c = static_cast<char>('0' + Pick(10));
        }
        return d;
    }
    std::string Sign() { return OneOf({"", "", "", "-", "+"}); }

    std::string Decorated(bool integerKey) {
        std::string v = Pick(4) == 0 ? OneOf({" ", "  ", "\t", " \t "}) : "";
        v += Body(integerKey);
        if (Pick(4) == 0) {
            v += OneOf({"abc", " 5", "e", "e+", ".", "x", ",5", "%", "f", "..1", "-", " junk"});
        }
        if (Pick(25) == 0) {
            v = "\"" + v + "\"";
        }
        return v;
    }

    std::string Body(bool integerKey) {
        if (!integerKey && Pick(5) < 2) {
            return Sign() + Decimal();
        }
        const u32 kind = Pick(integerKey ? 12 : 10);
        switch (kind) {
        case 0:
            return OneOf({"99999999999", "-2147483649", "2147483648", "-2147483648", "2147483647",
                          "4294967295", "4294967296", "-4294967297", "18446744073709551616", "0",
                          "-0", "007", "1", "3", "-1", "12", "-12"});
        case 1:
            return OneOf({"nan", "NaN", "-nan", "nan(7)", "nan()", "inf", "-inf", "INF", "infinity",
                          "-Infinity", "infinit", "+inf", "na", "in", "NAN(abc)"});
        case 2:
            return Sign() + OneOf({"0x", "0X"}) + HexBody();
        case 3: { // very long: the cut decides what is parsed
            std::string d = Digits(3) + "." + Digits(40);
            if (Pick(2) == 0) {
                d = std::string(Pick(20), '0') + d;
            }
            return Sign() + d + (Pick(2) == 0 ? "e" + Sign() + Digits(2) : "");
        }
        case 4:
            return "";
        case 5: { // printable junk
            std::string j(1 + Pick(20), ' ');
            for (char& c : j) {
                c = static_cast<char>(0x21 + Pick(0x5E));
            }
            return j;
        }
        case 6:
        case 7:
            return Sign() + Decimal();
        default: // integers, in and far out of range
            return Sign() + Digits(Pick(3) == 0 ? 12 : 3);
        }
    }

    // Mostly fractions below 1, where the share and the factor take their value from the text.
    std::string Decimal() {
        const u32 whole = Pick(10);
        std::string d = whole < 5 ? "0" : whole < 7 ? "" : Digits(2);
        d += ".";
        if (Pick(5) != 0) {
            d += Digits(8);
        }
        if (Pick(3) == 0) {
            d += std::string(OneOf({"e", "E"})) + OneOf({"-", "-", "", "+"}) + Digits(3);
        }
        return d;
    }

    std::string HexBody() {
        static const char hex[] = "0123456789abcdefABCDEF";
        std::string h;
        for (u32 n = Pick(5); n > 0; --n) {
            h += hex[Pick(22)];
        }
        if (Pick(3) == 0) {
            h += ".";
            for (u32 n = Pick(4); n > 0; --n) {
                h += hex[Pick(22)];
            }
        }
        if (Pick(2) == 0) {
            h += std::string(OneOf({"p", "P"})) + Sign() + Digits(3);
        }
        return Pick(8) == 0 ? OneOf({"1p3", ".8p1", "1.8p-1", "1P+128", "g", "p3"}) : h;
    }

    std::string FlagWord(int& flag) {
        const Word& w = kFlags[Pick(std::size(kFlags))];
        flag = w.value;
        return w.text;
    }

    // A whole number of hours from 0 to 48, perhaps negative (its magnitude counts) or with
    // leading zeros.
    std::string Hours(int& hours) {
        hours = static_cast<int>(Pick(49));
        return std::string(Pick(4) == 0 ? "-" : "") + (Pick(4) == 0 ? "00" : "") +
               std::to_string(hours);
    }

    // A fraction whose value is known: one of the table's, or k / 2^n (n up to 10) written out
    // exactly in decimal, perhaps signed, perhaps with a whole part that makes it count as 1.0.
    std::string KnownFraction(float& value) {
        if (Pick(4) == 0) {
            const Fraction& f = kFractions[Pick(std::size(kFractions))];
            value = f.value;
            return f.text;
        }
        const u32 n = 1 + Pick(10);
        const u32 k = Pick((1u << n) + 1);
        value = std::ldexp(static_cast<float>(k), -static_cast<int>(n));
        unsigned long long scaled = k; // k / 2^n = k * 5^n / 10^n
        unsigned long long tens = 1;
        for (u32 i = 0; i < n; ++i) {
            scaled *= 5;
            tens *= 10;
        }
        std::string digits = std::to_string(scaled % tens);
        digits = std::string(n - digits.size(), '0') + digits;
        std::string whole = std::to_string(scaled / tens);
        if (Pick(5) == 0) {
            whole = std::to_string(1 + Pick(99));
            value = 1.0f;
        }
        return std::string(OneOf({"", "", "-", "+"})) + whole + "." + digits;
    }

    std::mt19937 random_;
};

// ---- the plugin's values, observed

class HostileSettingsTest : public PluginTest, public ::testing::WithParamInterface<unsigned> {
  protected:
    // The one gain the game received since the gains were cleared, or none.
    bool OnlyGain(float& points) {
        const std::vector<SkillGain> gains = host.Gains();
        EXPECT_LE(gains.size(), 1u);
        if (gains.empty()) {
            return false;
        }
        EXPECT_EQ(gains[0].skillIndex, 6u);
        EXPECT_EQ(gains[0].actor, host.Player());
        points = gains[0].points;
        return true;
    }

    // A release of a buffer holding 1.0 for skill 6 and nothing else; the points paid, or 0.
    float PaidFromOne(float daysSlept, bool interrupted) {
        RestoreBuffer(Buffer{1.0f});
        EXPECT_TRUE(host.Flush(daysSlept, interrupted));
        float paid = 0.0f;
        return OnlyGain(paid) ? paid : 0.0f;
    }
};

// A sleep half an hour longer or shorter than a whole number of hours, in days.
float Days(int hours, float extraHours) {
    return (static_cast<float>(hours) + extraHours) / 24.0f;
}

TEST_P(HostileSettingsTest, every_strange_value_gives_its_meaning_or_a_value_in_range) {
    ValueMaker maker(GetParam());
    int partial = 0;
    for (int n = 0; n < kFilesPerSeed; ++n) {
        std::string written;
        Known known;
        WriteIni(maker.File(written, known));
        SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", file " + std::to_string(n) + ":\n" +
                     written);
        StartPlaying();
        if (HasFatalFailure()) {
            return;
        }

        // The sleep share: a gain of 8.0 points holds share x 8 and forwards the rest.
        host.GainSkill(host.Player(), 6, 8.0f);
        float forwarded = -1.0f;
        ASSERT_TRUE(OnlyGain(forwarded));
        Buffer saved{};
        ASSERT_TRUE(SaveAndRead(host, saved));
        const float held = saved[0];
        EXPECT_TRUE(held >= 0.0f && held <= 8.0f) << "held " << held;
        EXPECT_TRUE(forwarded >= 0.0f && forwarded <= 8.0f) << "forwarded " << forwarded;
        EXPECT_NEAR(static_cast<double>(held) + static_cast<double>(forwarded), 8.0, 1e-5);
        if (known.share >= 0.0f) {
            EXPECT_EQ(Show(held / 8.0f), Show(known.share)) << "the share";
            EXPECT_EQ(Show(held + forwarded), Show(8.0f)) << "a dyadic share splits exactly";
        }

        // The interrupted factor: a sleep far beyond any minimum, interrupted, pays the factor.
        const float paidInterrupted = PaidFromOne(1e30f, true);
        EXPECT_TRUE(paidInterrupted >= 0.0f && paidInterrupted <= 1.0f) << paidInterrupted;
        if (known.factor >= 0.0f) {
            EXPECT_EQ(Show(paidInterrupted), Show(known.factor)) << "the interrupted factor";
        }

        // The flag and the minimum sleep. A very long sleep releases everything; a negative
        // sleep releases everything with the flag clear and nothing with it set.
        EXPECT_EQ(Show(PaidFromOne(1e30f, false)), Show(1.0f)) << "a very long sleep";
        const float paidNegative = PaidFromOne(-1.0f, false);
        EXPECT_TRUE(paidNegative == 0.0f || paidNegative == 1.0f) << paidNegative;
        if (known.flag >= 0) {
            EXPECT_EQ(Show(paidNegative), Show(known.flag == 0 ? 1.0f : 0.0f)) << "the flag";
        }
        if (known.flag == 1 && known.hours == 0) {
            EXPECT_EQ(Show(PaidFromOne(0.0f, false)), Show(1.0f)) << "no minimum, no sleep";
        }
        if (known.flag == 1 && known.hours > 0) {
            EXPECT_EQ(Show(PaidFromOne(Days(known.hours, 0.5f), false)), Show(1.0f))
                << "half an hour past " << known.hours << " hours";
            const float paidShort = PaidFromOne(Days(known.hours, -0.5f), false);
            EXPECT_TRUE(paidShort > 0.0f && paidShort < 1.0f)
                << "half an hour short of " << known.hours << " hours paid " << paidShort;
            partial += paidShort > 0.0f && paidShort < 1.0f ? 1 : 0;
        }

        host.UnloadPlugin();
        if (HasFailure()) {
            return; // the first bad file tells the story
        }
    }
    // A short sleep with the flag set released part of the buffer in many files.
    EXPECT_GT(partial, kFilesPerSeed / 10);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileSettingsTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u),
                         SeedName);

} // namespace
} // namespace norvale_test
