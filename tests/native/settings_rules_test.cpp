// The settings' integers and texts turned into the four settings values.
#include "floats.h"
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace norvale_rules_test {
namespace {

using norvale::rules::EnableFlagFromInteger;
using norvale::rules::FractionFromText;
using norvale::rules::MinimumSleepFromHours;
using norvale::rules::SettingsText;

// The buffer as the profile read fills it: the value cut to 15 characters and terminated.
struct ProfileText {
    // The tests below treat this as 16 characters: 15 that count and a last one for the
    // terminator.
    SettingsText text;
    // Zeroing the whole array first is what terminates the text: "abc" leaves zeros from index 3
    // on, and a value of 15 characters or more still leaves the zero at index 15.
    explicit ProfileText(const std::string& value) : text{} {
        std::copy_n(value.begin(), std::min<std::size_t>(value.size(), 15), text);
    }
};

TEST(SettingsValues, the_enable_flag_is_bit_0_of_the_integer) {
    // The values 2, 4 and 0xFFFFFFFE are there to fail a plain test for non-zero: each has bits
    // set, but not bit 0.
    const struct {
        std::uint32_t value;
        bool flag;
    } kCases[] = {{0, false}, {1, true},          {2, false},         {3, true},
                  {4, false}, {0xFFFFFFFF, true}, {0xFFFFFFFE, false}};
    for (const auto& c : kCases) {
        EXPECT_EQ(EnableFlagFromInteger(c.value), c.flag) << "integer " << c.value;
    }
}

// The hours arrive as unsigned bits and are meant as a signed number: 0xFFFFFFF4 is -12, its
// magnitude is 12, and 12 / 24 gives 0.5 days.
TEST(SettingsValues, the_minimum_sleep_is_the_hours_magnitude_in_days) {
    const struct {
        const char* name;
        std::uint32_t value;
        float days;
    } kCases[] = {
        {"12 hours", 12, 0.5f},
        {"-12 hours", 0xFFFFFFF4, 0.5f},
        {"0 hours", 0, 0.0f},
        {"24 hours", 24, 1.0f},
        {"-24 hours", 0xFFFFFFE8, 1.0f},
        {"7 hours, the default", 7, FromBits(0x3E955555)},
        // 2^31 hours, the most negative integer, rounded to single precision then divided.
        {"-2147483648 hours", 0x80000000, FromBits(0x4CAAAAAB)},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Show(MinimumSleepFromHours(c.value)), Show(c.days)) << c.name;
    }
}

// The value is what remains after the sign is dropped and the range is closed at 1: "-0.25"
// expects 0.25 and "50" expects 1.0.
struct FractionCase {
    const char* text;
    float value;
};

// Text that starts with no number expects 0.0, while nan and the infinities expect 1.0. In
// "0.2500000000000e5" the e is the 16th character; if the exponent were read, the number would be
// 25000 and the result 1.0 instead of 0.25.
const FractionCase kFractionCases[] = {
    {"1.0", 1.0f},
    {"0.25", 0.25f},
    {"-0.25", 0.25f},
    {"50", 1.0f},
    {"1e40", 1.0f},
    {"nan", 1.0f},
    {"inf", 1.0f},
    {"-inf", 1.0f},
    {"abc", 0.0f},
    {"", 0.0f},
    {"0.75abc", 0.75f},
    {"  0.5", 0.5f},
    {"0.1", FromBits(0x3DCCCCCD)},
    {"0.5", 0.5f},
    // Only the first 15 characters count: the cut drops the 9, and the exponent.
    {"0.00000000000009", 0.0f},
    {"0.2500000000000e5", 0.25f},
    // The 15th character decides: a buffer one short would keep "0000000000000." and give 0.0.
    {"0000000000000.5", 0.5f},
    {"00000000000.125", 0.125f},
    {"-000000000000.5", 0.5f},
};

TEST(SettingsValues, each_text_gives_its_fraction) {
    for (const FractionCase& c : kFractionCases) {
        // For the longer texts the cut to 15 characters happens here, before FractionFromText sees
        // them. The next test is the one that checks the function's own limit.
        const ProfileText profile(c.text);
        EXPECT_EQ(Show(FractionFromText(profile.text)), Show(c.value))
            << "text \"" << c.text << '"';
    }
}

TEST(SettingsValues, an_unterminated_buffer_is_read_to_its_15th_character_only) {
    SettingsText text;
    // The count of 16 leaves out the literal's terminator. Index 14 holds the 5 and index 15 the
    // 9, so reading one character too many would give 0.59.
    std::copy_n("0000000000000.59", 16, text); // 16 characters, no terminator
    EXPECT_EQ(Show(FractionFromText(text)), Show(0.5f));
}

// Any bytes at all in the buffer: the value is a fraction, and nothing past the 15th character
// or the first zero changes it. The address checks of this build catch a read past the buffer.
TEST(SettingsValues, millions_of_hostile_texts_give_a_fraction_from_15_characters) {
    HostileFloats draw(kSeed + 4);
    Failures failures;
    // Digits, signs, exponent marks, blanks and the letters of nan and inf. Purely random bytes
    // seldom form a number, so about half the buffers are drawn from this set to get further into
    // the parsing.
    static const char kNumberish[] = "0123456789.+-eEinfaxNAIF \t";
    for (int i = 0; i < 2000000; ++i) {
        SettingsText text;
        const bool numberish = draw.Coin();
        for (char& c : text) {
            // The "- 1" keeps the literal's own terminator out of the draw, so a number-like
            // buffer has no zero in it unless the next step puts one there.
            c = numberish ? kNumberish[draw.Word() % (sizeof kNumberish - 1)]
                          : static_cast<char>(draw.Word());
        }
        // About half the buffers get a zero at an index from 0 to 15. The others may have none at
        // all, which FractionFromText must also accept.
        if (draw.Coin()) {
            text[draw.Word() % sizeof text] = '\0';
        }
        const float value = FractionFromText(text);
        SettingsText changed;
        std::copy_n(text, sizeof text, changed);
        // The 16th character must never matter, so it is redrawn whether or not a zero comes
        // before it.
        changed[15] = static_cast<char>(draw.Word());
        const char* end = std::find(text, text + 15, '\0');
        // With the first zero at index 3, the byte at index 4 is redrawn too. The bound of 14
        // keeps that byte among the first 15; for a zero at index 14 the byte after it is index
        // 15, already redrawn above.
        if (end < text + 14) {
            *(changed + (end - text) + 1) = static_cast<char>(draw.Word());
        }
        const float again = FractionFromText(changed);
        // The range test is written as a negated "inside" so that a NaN, which fails both
        // comparisons, counts as a failure. Report() comes last so that it is called for failing
        // cases only.
        if ((!(value >= 0.0f && value <= 1.0f) || Bits(value) != Bits(again)) &&
            failures.Report()) {
            // The explicit length of 16 is needed because the buffer may hold no terminator, or a
            // zero in its middle.
            ADD_FAILURE() << "text \"" << std::string(text, 16) << "\" gave " << Show(value)
                          << ", with other bytes past its end " << Show(again) << " (case " << i
                          << ")";
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 2000000 hostile texts";
}

// A sign in front counts only by its magnitude.
TEST(SettingsValues, millions_of_signed_texts_give_the_fraction_of_their_magnitude) {
    HostileFloats draw(kSeed + 5);
    Failures failures;
    static const char kDigits[] = "0123456789.e";
    for (int i = 0; i < 2000000; ++i) {
        // At most 14 characters, so that a sign in front makes 15 and ProfileText cuts nothing.
        // With 15 digits the signed buffers would lose the last one and the plain buffer would
        // not.
        std::string digits(1 + draw.Word() % 14, '0');
        for (char& c : digits) {
            c = kDigits[draw.Word() % (sizeof kDigits - 1)];
        }
        const ProfileText plain(digits);
        const ProfileText negative("-" + digits);
        const ProfileText positive("+" + digits);
        const float value = FractionFromText(plain.text);
        if ((Bits(FractionFromText(negative.text)) != Bits(value) ||
             Bits(FractionFromText(positive.text)) != Bits(value)) &&
            failures.Report()) {
            ADD_FAILURE() << "\"" << digits << "\" gave " << Show(value) << " but with a sign "
                          << Show(FractionFromText(negative.text)) << " and "
                          << Show(FractionFromText(positive.text));
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 2000000 signed texts";
}

TEST(SettingsValues, millions_of_hostile_hours_give_a_finite_magnitude_in_days) {
    HostileFloats draw(kSeed + 6);
    Failures failures;
    for (int i = 0; i < 4000000; ++i) {
        const std::uint32_t value = draw.Word();
        const float days = MinimumSleepFromHours(value);
        // Going through double makes the magnitude of -2147483648 exact, which a 32-bit signed
        // integer could not hold. The tolerance below is relative, two roundings of 2^-24 each, so
        // zero hours must give exactly zero days.
        const auto hours = static_cast<double>(static_cast<std::int32_t>(value));
        // One rounding to single precision for the hours and one for the quotient.
        const bool near = std::fabs(static_cast<double>(days) * 24.0 - std::fabs(hours)) <=
                          std::fabs(hours) * (2.0 / 16777216.0);
        // Unsigned subtraction wraps, so 12 becomes 0xFFFFFFF4. The value 0x80000000 is its own
        // negation and has no partner to compare with.
        const bool symmetric =
            value == 0x80000000 || Bits(MinimumSleepFromHours(0u - value)) == Bits(days);
        // Adding 2 leaves bit 0 alone and adding 1 flips it, also across the wrap: 0xFFFFFFFF + 1
        // is 0, and the flag goes from true to false.
        const bool flagPeriodic =
            EnableFlagFromInteger(value) == EnableFlagFromInteger(value + 2) &&
            EnableFlagFromInteger(value) != EnableFlagFromInteger(value + 1);
        if ((!std::isfinite(days) || days < 0.0f || !near || !symmetric || !flagPeriodic) &&
            failures.Report()) {
            ADD_FAILURE() << "integer " << value << " gave " << Show(days) << ", against "
                          << Show(MinimumSleepFromHours(0u - value)) << " for its negation; flag "
                          << EnableFlagFromInteger(value);
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 4000000 hostile integers";
}

} // namespace
} // namespace norvale_rules_test
