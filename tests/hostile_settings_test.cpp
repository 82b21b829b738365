// Strange settings files: thousands of random values for the four keys, each file read by a
// fresh plugin and its settings values, seen through what the plugin then does, compared with
// a small model built on the platform's own profile reads.
#include "support/fixture.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::SkillGain;

constexpr const char* kPath = "Data\\SKSE\\Plugins\\Norvale.ini";
constexpr const char* kSection = "General";
constexpr const char* kFlagKey = "bEnableSleepTimeRequirement";
constexpr const char* kHoursKey = "iMinHoursSleepNeeded";
constexpr const char* kShareKey = "fPercentRequiresSleep";
constexpr const char* kFactorKey = "fInteruptedPenaltyPercent";
// A fresh plugin per file costs about 8 ms under Wine: this many files per test case keeps each
// case under ten seconds.
constexpr int kFilesPerSeed = 1000;

struct Values {
    bool flag;
    float minimumSleep;
    float sleepShare;
    float interruptedFactor;
};

// ---- the model: the platform's reads, the 15-character cut, the conversion

std::string FullText(const char* key, const char* fallback) {
    char text[4096];
    GetPrivateProfileStringA(kSection, key, fallback, text, sizeof text, kPath);
    return text;
}

// The plugin's read goes through a 16-byte buffer, and the platform decides how a longer value
// is cut (a quoted one loses its opening quote after the cut): the model reads the same way and
// only checks that what it got is at most 15 characters from the start of the whole value.
float Fraction(const char* key) {
    char text[16];
    GetPrivateProfileStringA(kSection, key, "1.0", text, sizeof text, kPath);
    const std::string cut = text;
    EXPECT_LE(cut.size(), 15u) << key;
    EXPECT_EQ(FullText(key, "1.0").find(cut), 0u) << key << ": [" << cut << "] is not the start";
    return std::fminf(1.0f, std::fabs(std::strtof(text, nullptr)));
}

Values Model() {
    Values v{};
    v.flag = (GetPrivateProfileIntA(kSection, kFlagKey, 0, kPath) & 1u) != 0;
    const auto hours =
        static_cast<std::int32_t>(GetPrivateProfileIntA(kSection, kHoursKey, 7, kPath));
    v.minimumSleep = std::fabs(static_cast<float>(hours)) / 24.0f;
    v.sleepShare = Fraction(kShareKey);
    v.interruptedFactor = Fraction(kFactorKey);
    return v;
}

// ---- random values of every shape a hand-edited or damaged file may hold

class ValueMaker {
  public:
    explicit ValueMaker(unsigned seed) : random_(seed) {}

    // One settings file's text; `values` receives each key's written text ("(absent)" when the
    // key is left out) for the failure message.
    std::string File(std::string& values) {
        std::string ini = Pick(20) == 0 ? "" : "[General]\r\n";
        values.clear();
        const char* keys[] = {kFlagKey, kHoursKey, kShareKey, kFactorKey};
        for (int k = 0; k < 4; ++k) {
            if (Pick(10) == 0) {
                values += std::string(keys[k]) + " (absent)\n";
                continue;
            }
            // The minimum sleep only shows while the flag is set: set it in half the files.
            const std::string value =
                k == 0 && Pick(2) == 0 ? OneOf({"1", "3", "-1", " 1", "+1"}) : Decorated(k < 2);
            const char* equals = Pick(4) == 0 ? " = " : "=";
            ini += std::string(keys[k]) + equals + value + "\r\n";
            values += std::string(keys[k]) + equals + "[" + value + "]\n";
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

    // What the release of PaidFromOne pays, as the model has it.
    static float ExpectedPaid(const Values& v, float daysSlept, bool interrupted) {
        const float ratio = v.flag ? std::fminf(1.0f, daysSlept / v.minimumSleep) : 1.0f;
        const float factor = interrupted ? ratio * v.interruptedFactor : ratio;
        if (!std::isfinite(factor)) {
            return 0.0f;
        }
        const float amount = factor * 1.0f;
        return amount > 0.0f && std::isfinite(amount) ? amount : 0.0f;
    }
};

TEST_P(HostileSettingsTest, every_strange_value_gives_the_modelled_settings_in_their_ranges) {
    ValueMaker maker(GetParam());
    std::mt19937 days(GetParam() + 1000);
    int flagsSet = 0;
    for (int n = 0; n < kFilesPerSeed; ++n) {
        std::string written;
        WriteIni(maker.File(written));
        SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", file " + std::to_string(n) + ":\n" +
                     written);
        const Values model = Model();
        StartPlaying();
        if (HasFatalFailure()) {
            return;
        }

        // The sleep share: a gain of 8.0 points forwards (1 - share) x 8 and holds share x 8.
        host.GainSkill(host.Player(), 6, 8.0f);
        float forwarded = -1.0f;
        ASSERT_TRUE(OnlyGain(forwarded));
        EXPECT_EQ(Bits(forwarded), Bits((1.0f - model.sleepShare) * 8.0f))
            << "forwarded " << forwarded << ", share " << model.sleepShare;
        Buffer saved{};
        ASSERT_TRUE(SaveAndRead(host, "settings.sav", saved));
        const float held = saved[0];
        EXPECT_EQ(Bits(held), Bits(model.sleepShare * 8.0f)) << "held " << held;
        EXPECT_TRUE(held / 8.0f >= 0.0f && held / 8.0f <= 1.0f) << "share " << held / 8.0f;

        // The flag and the minimum sleep: a sleep short of the minimum releases only its ratio
        // while the flag is set; with no minimum, a negative sleep releases nothing.
        const float ratio = std::uniform_real_distribution<float>(0.0625f, 0.9375f)(days);
        const float shortSleep = model.minimumSleep > 0.0f ? model.minimumSleep * ratio : -1.0f;
        const float paidShort = PaidFromOne(shortSleep, false);
        EXPECT_EQ(Bits(paidShort), Bits(ExpectedPaid(model, shortSleep, false)))
            << "slept " << shortSleep << " of " << model.minimumSleep << ", paid " << paidShort
            << ", flag " << model.flag;
        if (model.flag && model.minimumSleep > 0.0f) {
            ++flagsSet;
            EXPECT_GT(paidShort, 0.0f) << "a minimum below zero would pay nothing here";
            EXPECT_LT(paidShort, 1.0f);
        }

        // The interrupted factor: a sleep far beyond any minimum, interrupted.
        const float paidInterrupted = PaidFromOne(1e30f, true);
        EXPECT_EQ(Bits(paidInterrupted), Bits(ExpectedPaid(model, 1e30f, true)))
            << "paid " << paidInterrupted << ", factor " << model.interruptedFactor;
        EXPECT_TRUE(paidInterrupted >= 0.0f && paidInterrupted <= 1.0f) << paidInterrupted;

        host.UnloadPlugin();
        if (HasFailure()) {
            return; // the first bad file tells the story
        }
    }
    // The random files must exercise the minimum sleep, which only shows with the flag set.
    EXPECT_GT(flagsSet, kFilesPerSeed / 3);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileSettingsTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u),
                         SeedName);

} // namespace
} // namespace norvale_test
