// The settings' integers and texts turned into the four settings values, and a script's change
// of one of them turned into the value in force and the text the file gets.
#include "floats.h"
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace norvale_rules_test {
namespace {

using norvale::rules::ChangeSetting;
using norvale::rules::EnableFlagFromInteger;
using norvale::rules::FindSettingKey;
using norvale::rules::FractionFromText;
using norvale::rules::HoursFromInteger;
using norvale::rules::MinimumSleepFromHours;
using norvale::rules::SettingChange;
using norvale::rules::SettingKey;
using norvale::rules::SettingKeyName;
using norvale::rules::SettingsText;
using norvale::rules::ShowSettingKey;
using norvale::rules::ShowSettingValue;

// The buffer as the profile read fills it: the value cut to 15 characters and terminated.
struct ProfileText {
    SettingsText text;
    // The buffer is zeroed before the copy and at most 15 characters go in, so the last place
    // keeps its zero and ends the text. A shorter value is followed by zeros only.
    explicit ProfileText(const std::string& value) : text{} {
        std::copy_n(value.begin(), std::min<std::size_t>(value.size(), 15), text);
    }
};

// As signed integers 0xFFFFFFFF is -1, which is odd and gives true, and 0xFFFFFFFE is -2, which is
// even and gives false. The rows for 2 and 4 rule out a plain test for non-zero.
TEST(SettingsValues, the_enable_flag_is_bit_0_of_the_integer) {
    const struct {
        std::uint32_t value;
        bool flag;
    } kCases[] = {{0, false}, {1, true},          {2, false},         {3, true},
                  {4, false}, {0xFFFFFFFF, true}, {0xFFFFFFFE, false}};
    for (const auto& c : kCases) {
        EXPECT_EQ(EnableFlagFromInteger(c.value), c.flag) << "integer " << c.value;
    }
}

// The integer arrives as an unsigned word but counts as signed: 0xFFFFFFF4 is -12, its magnitude
// 12, and 12 / 24 gives 0.5 days. Seven hours give 7 / 24, about 0.29166666, which has no exact
// single and so is listed by its bits.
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
        // Comparing the shown texts compares the bits, so a result of -0.0 for 0 hours would fail
        // here although it equals 0.0 as a number.
        EXPECT_EQ(Show(MinimumSleepFromHours(c.value)), Show(c.days)) << c.name;
    }
}

struct FractionCase {
    const char* text;
    float value;
};

// The sign is dropped first and the magnitude then capped at 1.0, so "-0.25" gives 0.25 while "50"
// and "-inf" give 1.0. A NaN also ends at 1.0, but a text that starts with no number gives 0.0.
// Characters after the number are ignored, as in "0.75abc".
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
        const ProfileText profile(c.text);
        EXPECT_EQ(Show(FractionFromText(profile.text)), Show(c.value))
            << "text \"" << c.text << '"';
    }
}

TEST(SettingsValues, an_unterminated_buffer_is_read_to_its_15th_character_only) {
    SettingsText text;
    // The literal's own terminator would be the 17th character and is left out. A read that took
    // in the last character would give 0.59 instead of 0.5.
    std::copy_n("0000000000000.59", 16, text); // 16 characters, no terminator
    EXPECT_EQ(Show(FractionFromText(text)), Show(0.5f));
}

// Any bytes at all in the buffer: the value is a fraction, and nothing past the 15th character
// or the first zero changes it. The address checks of this build catch a read past the buffer.
TEST(SettingsValues, millions_of_hostile_texts_give_a_fraction_from_15_characters) {
    // Each randomised case in these settings tests adds its own offset to the fixed seed, so the
    // cases draw different sequences and every run still repeats them.
    HostileFloats draw(kSeed + 4);
    Failures failures;
    // Digits, signs, a point, exponents, blanks and the letters of "inf", "nan" and hexadecimal
    // floats. Half of the texts are drawn from these, because wholly random bytes seldom start
    // with a number and would hardly reach the parsing.
    static const char kNumberish[] = "0123456789.+-eEinfaxNAIF \t";
    for (int i = 0; i < 2000000; ++i) {
        SettingsText text;
        const bool numberish = draw.Coin();
        for (char& c : text) {
            // The size of the array counts the literal's terminator, so one is taken off to keep
            // that zero out of the draw. Zeros are put in separately below.
            c = numberish ? kNumberish[draw.Word() % (sizeof kNumberish - 1)]
                          : static_cast<char>(draw.Word());
        }
        // Half of the texts get a zero at a random place, the 16th included. The others may hold
        // no zero at all, which is the unterminated buffer.
        if (draw.Coin()) {
            text[draw.Word() % sizeof text] = '\0';
        }
        const float value = FractionFromText(text);
        SettingsText changed;
        std::copy_n(text, sizeof text, changed);
        // The 16th character lies past the part that counts, so whatever it becomes, the value
        // must stay the same.
        changed[15] = static_cast<char>(draw.Word());
        // The search covers the 15 characters that count and gives text + 15 when none of them is
        // zero.
        const char* end = std::find(text, text + 15, '\0');
        // A zero at index 13 or lower has a next byte that is still among the first 15, and that
        // byte is changed too: with a zero at index 3, index 4 gets a new value. After a zero at
        // index 14 the next byte is index 15, which has been replaced already.
        if (end < text + 14) {
            *(changed + (end - text) + 1) = static_cast<char>(draw.Word());
        }
        const float again = FractionFromText(changed);
        // The range check is written as a negation so that a NaN, for which both comparisons are
        // false, counts as a failure. Report() stands last because it counts as it answers: it
        // must run only when a check has failed.
        if ((!(value >= 0.0f && value <= 1.0f) || Bits(value) != Bits(again)) &&
            failures.Report()) {
            // The length is given outright because the text may have no terminator.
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
        // One to 14 characters leave room for the sign within the 15 that are kept. With 15 digits
        // the signed text would lose its last digit to the cut and could rightly give another
        // value.
        std::string digits(1 + draw.Word() % 14, '0');
        for (char& c : digits) {
            c = kDigits[draw.Word() % (sizeof kDigits - 1)];
        }
        const ProfileText plain(digits);
        const ProfileText negative("-" + digits);
        const ProfileText positive("+" + digits);
        const float value = FractionFromText(plain.text);
        // Bits are compared, so "-0" must give the same positive zero as "0".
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
        // Every 32-bit integer is exact in double precision, and the magnitude of -2^31 exists
        // there, while it would overflow a signed 32-bit integer.
        const auto hours = static_cast<double>(static_cast<std::int32_t>(value));
        // One rounding to single precision for the hours and one for the quotient.
        const bool near = std::fabs(static_cast<double>(days) * 24.0 - std::fabs(hours)) <=
                          std::fabs(hours) * (2.0 / 16777216.0);
        // Subtracting from an unsigned zero negates modulo 2^32, so 12 becomes 0xFFFFFFF4. The
        // word 0x80000000 is its own negation and has no positive partner to compare with.
        const bool symmetric =
            value == 0x80000000 || Bits(MinimumSleepFromHours(0u - value)) == Bits(days);
        // Bit 0 flips with each step of one and returns after two. This also holds across the
        // wrap, where 0xFFFFFFFF + 1 is 0.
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

// ---- a script's change of a setting

TEST(SettingChanges, a_key_is_found_whatever_its_letter_case_and_nothing_else_is) {
    // The key column means something only in rows that are found. The name with a single r in
    // "Interupted" is the one that counts and the spelling with two is refused, so correcting it
    // in the rules would break this table. A blank or a letter too many, or a letter too few, is
    // refused as well.
    const struct {
        const char* name;
        bool found;
        SettingKey key;
    } kCases[] = {
        {"bEnableSleepTimeRequirement", true, SettingKey::EnableSleepTimeRequirement},
        {"BENABLESLEEPTIMEREQUIREMENT", true, SettingKey::EnableSleepTimeRequirement},
        {"iminhourssleepneeded", true, SettingKey::MinHoursSleepNeeded},
        {"FpErCeNtReQuIrEsSlEeP", true, SettingKey::PercentRequiresSleep},
        {"fInteruptedPenaltyPercent", true, SettingKey::InteruptedPenaltyPercent},
        {"fInterruptedPenaltyPercent", false, {}},
        {"fPercentRequiresSleep ", false, {}},
        {"fPercentRequiresSlee", false, {}},
        {"fPercentRequiresSleepp", false, {}},
        {"", false, {}},
        {nullptr, false, {}},
        // Letters only fold in ASCII: a byte of 0xC9 is no 'I' in any case.
        {"\xC9MinHoursSleepNeeded", false, {}},
    };
    for (const auto& c : kCases) {
        SettingKey key = SettingKey::InteruptedPenaltyPercent;
        const bool found = FindSettingKey(c.name, &key);
        // The message replaces a null name because streaming a null character pointer is not
        // allowed.
        EXPECT_EQ(found, c.found) << (c.name == nullptr ? "(null)" : c.name);
        if (c.found && found) {
            EXPECT_EQ(key, c.key) << c.name;
        }
    }
    // The lookup ignores letter case, but the name handed back has one fixed spelling, compared
    // here letter for letter.
    EXPECT_STREQ(SettingKeyName(SettingKey::EnableSleepTimeRequirement),
                 "bEnableSleepTimeRequirement");
    EXPECT_STREQ(SettingKeyName(SettingKey::MinHoursSleepNeeded), "iMinHoursSleepNeeded");
    EXPECT_STREQ(SettingKeyName(SettingKey::PercentRequiresSleep), "fPercentRequiresSleep");
    EXPECT_STREQ(SettingKeyName(SettingKey::InteruptedPenaltyPercent), "fInteruptedPenaltyPercent");
}

// A single has 24 significant bits, so 0x7FFFFFFF (2147483647) rounds up to 2147483648 and reads
// the same as the magnitude of 0x80000000.
TEST(SettingChanges, the_hours_a_script_reads_are_the_integers_magnitude) {
    const struct {
        std::uint32_t value;
        float hours;
    } kCases[] = {{0, 0.0f},
                  {7, 7.0f},
                  {0xFFFFFFF4, 12.0f},
                  {0x7FFFFFFF, 2147483648.0f},
                  {0x80000000, 2147483648.0f}};
    for (const auto& c : kCases) {
        EXPECT_EQ(Show(HoursFromInteger(c.value)), Show(c.hours)) << "integer " << c.value;
    }
}

// Trailing zeros are dropped: -2147483904 has the nine digits 2.14748390 and shows as
// -2.1474839e+09. A NaN shows without its sign or payload, while an infinity keeps its sign.
TEST(SettingChanges, a_shown_value_is_nine_digits_or_its_kind) {
    const struct {
        float value;
        const char* text;
    } kCases[] = {{0.5f, "0.5"},
                  {-2147483904.0f, "-2.1474839e+09"},
                  {2147483648.0f, "2.14748365e+09"},
                  {kNaN, "nan"},
                  {-kNaN, "nan"},
                  {FromBits(0x7FA00000), "nan"},
                  {kInf, "inf"},
                  {-kInf, "-inf"},
                  {-FLT_MAX, "-3.40282347e+38"}};
    for (const auto& c : kCases) {
        EXPECT_STREQ(ShowSettingValue(c.value).text, c.text) << Show(c.value);
    }
}

TEST(SettingChanges, a_shown_key_is_plain_or_quoted_and_never_long) {
    // These two strings lie on either side of the limit: 64 characters are shown whole, and the
    // 65th is replaced by three dots. The table below keeps pointers into them, so they must be
    // declared before it and outlive it.
    const std::string sixtyFour(64, 'k');
    const std::string sixtyFive(65, 'k');
    // A key with a blank, a quote, a backslash, a control character or a byte above ASCII is put
    // in quotes. Inside them a blank stays as it is and the others become \x and two hexadecimal
    // digits, so a line break in a key cannot split the line it is shown in.
    const struct {
        const char* name;
        std::string shown;
    } kCases[] = {
        {"fPercent", "fPercent"},
        {nullptr, "(none)"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"a\"quote", "\"a\\x22quote\""},
        {"back\\slash", "\"back\\x5Cslash\""},
        {"line\r\nend", "\"line\\x0D\\x0Aend\""},
        {"\xFF\x01", "\"\\xFF\\x01\""},
        {sixtyFour.c_str(), sixtyFour},
        {sixtyFive.c_str(), sixtyFour + "..."},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(std::string(ShowSettingKey(c.name).text), c.shown)
            << (c.name == nullptr ? "(null)" : c.name);
    }
}

// Any bytes at all, and the keys' names in scrambled letter case: a key is found exactly when it
// is one of the names but for case, and what is shown is printable ASCII of bounded length. The
// address checks of this build catch a read past the key's terminator.
TEST(SettingChanges, millions_of_hostile_keys_are_found_only_by_name_and_show_as_one_short_piece) {
    HostileFloats draw(kSeed + 7);
    Failures failures;
    for (int i = 0; i < 500000; ++i) {
        std::string key;
        if (draw.Coin()) {
            // The cast relies on the four keys being numbered 0 to 3, as do the loop over the
            // names below and the draw of a key in the last test.
            key = SettingKeyName(static_cast<SettingKey>(draw.Word() % 4));
            for (char& c : key) {
                c = static_cast<char>(draw.Coin() ? std::toupper(c) : std::tolower(c));
            }
            // Half of the scrambled names get one random byte, which makes near misses. That byte
            // may also be a zero that shortens the name, or the very letter it replaces, so
            // whether the key is still a name is worked out afresh below.
            if (draw.Coin()) {
                key[draw.Word() % key.size()] = static_cast<char>(draw.Word());
            }
        } else {
            // Lengths run from 0 to 79, on both sides of the 64 characters that are shown.
            key.resize(draw.Word() % 80);
            for (char& c : key) {
                c = static_cast<char>(draw.Coin() ? 'a' + draw.Word() % 26 : draw.Word());
            }
        }
        // The characters end at the first zero, as a String's do.
        const std::vector<char> characters(key.c_str(), key.c_str() + key.size() + 1);
        SettingKey found{};
        const bool isFound = FindSettingKey(characters.data(), &found);
        // The expected answer comes from strcasecmp against all four names, independently of the
        // lookup under test.
        bool isName = false;
        for (unsigned k = 0; k < 4; ++k) {
            isName = isName ||
                     strcasecmp(characters.data(), SettingKeyName(static_cast<SettingKey>(k))) == 0;
        }
        // Finding some key is not enough: the key found must be the one whose name matches.
        const bool rightOne = !isFound || strcasecmp(characters.data(), SettingKeyName(found)) == 0;
        const std::string shown = ShowSettingKey(characters.data()).text;
        const bool printable = std::all_of(shown.begin(), shown.end(), [](char c) {
            // A plain char may be signed, and bytes from 0x80 up would then be negative. The cast
            // puts them above 0x7F, where they fail the test.
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        });
        // The longest piece has two quotes, 64 characters written as four each and three dots,
        // which makes 2 + 256 + 3 = 261 characters.
        if ((isFound != isName || !rightOne || !printable || shown.empty() ||
             shown.size() > 2 + 64 * 4 + 3) &&
            failures.Report()) {
            ADD_FAILURE() << "a key of " << std::strlen(characters.data()) << " bytes, found "
                          << isFound << " against " << isName << ", shows as \"" << shown << "\"";
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 500000 hostile keys";
}

TEST(SettingChanges, each_value_gives_its_value_in_force_and_text) {
    // Integer keys cut the value towards zero before taking its magnitude or bit 0: -2.9 becomes
    // -2, so the flag is 0, and -12.5 hours become 12. The limits are those of a signed integer,
    // so -2^31 is accepted and 2^31 refused; -2^31 - 256 is the next single below the range.
    // Fractions lose their sign and are capped at 1.0. An infinity is refused here, although the
    // text "inf" read from the settings gives 1.0.
    const struct {
        const char* name;
        SettingKey key;
        float value;
        bool accepted;
        std::uint32_t integer;
        float fraction;
        const char* text;
    } kCases[] = {
        {"flag 3", SettingKey::EnableSleepTimeRequirement, 3.0f, true, 1, 0.0f, "1"},
        {"flag -1", SettingKey::EnableSleepTimeRequirement, -1.0f, true, 1, 0.0f, "1"},
        {"flag -2.9", SettingKey::EnableSleepTimeRequirement, -2.9f, true, 0, 0.0f, "0"},
        {"flag 0.99", SettingKey::EnableSleepTimeRequirement, 0.99f, true, 0, 0.0f, "0"},
        {"flag -2^31", SettingKey::EnableSleepTimeRequirement, -2147483648.0f, true, 0, 0.0f, "0"},
        {"flag 2^31", SettingKey::EnableSleepTimeRequirement, 2147483648.0f, false, 0, 0.0f, ""},
        {"flag NaN", SettingKey::EnableSleepTimeRequirement, kNaN, false, 0, 0.0f, ""},
        {"hours 7.9", SettingKey::MinHoursSleepNeeded, 7.9f, true, 7, 0.0f, "7"},
        {"hours -12.5", SettingKey::MinHoursSleepNeeded, -12.5f, true, 12, 0.0f, "12"},
        {"hours -0.5", SettingKey::MinHoursSleepNeeded, -0.5f, true, 0, 0.0f, "0"},
        {"hours 2147483520", SettingKey::MinHoursSleepNeeded, 2147483520.0f, true, 2147483520u,
         0.0f, "2147483520"},
        {"hours -2^31", SettingKey::MinHoursSleepNeeded, -2147483648.0f, true, 0x80000000u, 0.0f,
         "2147483648"},
        {"hours -2^31 - 256", SettingKey::MinHoursSleepNeeded, -2147483904.0f, false, 0, 0.0f, ""},
        {"hours infinity", SettingKey::MinHoursSleepNeeded, kInf, false, 0, 0.0f, ""},
        {"share 0.5", SettingKey::PercentRequiresSleep, 0.5f, true, 0, 0.5f, "0.5"},
        {"share -0.1", SettingKey::PercentRequiresSleep, -0.1f, true, 0, 0.1f, "0.100000001"},
        {"share 1e30", SettingKey::PercentRequiresSleep, 1e30f, true, 0, 1.0f, "1"},
        {"share -0", SettingKey::PercentRequiresSleep, -0.0f, true, 0, 0.0f, "0"},
        {"share the smallest", SettingKey::PercentRequiresSleep, FLT_TRUE_MIN, true, 0,
         FLT_TRUE_MIN, "1.40129846e-45"},
        {"share below 1", SettingKey::PercentRequiresSleep, FromBits(0x3F7FFFFF), true, 0,
         FromBits(0x3F7FFFFF), "0.99999994"},
        {"share -infinity", SettingKey::PercentRequiresSleep, -kInf, false, 0, 0.0f, ""},
        {"factor 0.75", SettingKey::InteruptedPenaltyPercent, 0.75f, true, 0, 0.75f, "0.75"},
        {"factor NaN", SettingKey::InteruptedPenaltyPercent, -kNaN, false, 0, 0.0f, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const SettingChange change = ChangeSetting(c.key, c.value);
        EXPECT_EQ(change.accepted, c.accepted);
        // Of a refused change only the refusal is checked, so the integer, fraction and text in
        // those rows are fillers.
        if (c.accepted) {
            EXPECT_EQ(change.integer, c.integer);
            EXPECT_EQ(Show(change.fraction), Show(c.fraction));
            EXPECT_STREQ(change.text, c.text);
        }
    }
}

// Any float for any key: refused exactly when it is not finite or, for the two integer keys,
// beyond 32 bits; a fraction's text is at most 15 characters and reads back, as the settings
// step reads it, to the very fraction in force; an integer's text is its decimal digits.
TEST(SettingChanges, millions_of_hostile_values_give_texts_that_read_back_to_the_value_in_force) {
    HostileFloats draw(kSeed + 8);
    Failures failures;
    for (int i = 0; i < 4000000; ++i) {
        // Any() seldom gives a value between 0 and 1, where the fraction keys neither cap nor lose
        // anything. Every second value is therefore drawn from that range.
        const float value = i % 2 == 0 ? draw.Any() : draw.Fraction();
        const auto key = static_cast<SettingKey>(draw.Word() % 4);
        const SettingChange change = ChangeSetting(key, value);
        const bool integer =
            key == SettingKey::EnableSleepTimeRequirement || key == SettingKey::MinHoursSleepNeeded;
        const double truncated = std::trunc(static_cast<double>(value));
        // The limits are compared in double precision because 2147483647 has no exact single: it
        // would round up to 2^31 and let that value through. A NaN fails both comparisons, so it
        // does not fit either.
        const bool fits = truncated >= -2147483648.0 && truncated <= 2147483647.0;
        bool sound = change.accepted == (std::isfinite(value) && (!integer || fits));
        // The bounded length equals the size of the array when there is no terminator, so the next
        // check reports that without reading past the end. It applies to refused changes too.
        const std::size_t length = strnlen(change.text, sizeof change.text);
        sound = sound && length < sizeof change.text;
        if (change.accepted && integer) {
            char* end = nullptr;
            const unsigned long read = std::strtoul(change.text, &end, 10);
            const double magnitude = std::fabs(truncated);
            // The remainder by 2 of the cut magnitude is the flag: -1 gives 1, and -2.9 is cut to
            // 2 and gives 0. The largest magnitude that passes is 2^31, which fits an unsigned
            // 32-bit integer.
            const std::uint32_t expected =
                key == SettingKey::EnableSleepTimeRequirement
                    ? static_cast<std::uint32_t>(std::fmod(magnitude, 2.0))
                    : static_cast<std::uint32_t>(magnitude);
            // strtoul would accept leading blanks or a sign, so the first character must be a
            // digit, and the end must be the terminator so that nothing follows the number.
            sound = sound && length > 0 && *end == '\0' && std::isdigit(change.text[0]) &&
                    read == change.integer && change.integer == expected;
        } else if (change.accepted) {
            SettingsText text{};
            std::memcpy(text, change.text, sizeof text);
            const bool inRange = change.fraction >= 0.0f && change.fraction <= 1.0f;
            // The bits are compared, so -0.0 must come out as a positive zero, and a value of 1.5
            // must give exactly 1.0.
            const bool magnitude = std::fabs(value) > 1.0f
                                       ? Bits(change.fraction) == Bits(1.0f)
                                       : Bits(change.fraction) == Bits(std::fabs(value));
            // Nine significant digits are enough to bring any single back to the same bits. The
            // text must also fit into 15 characters, since the reader ignores the rest and could
            // otherwise lose part of an exponent.
            sound = sound && inRange && magnitude && length <= 15 &&
                    Bits(FractionFromText(text)) == Bits(change.fraction);
        }
        if (!sound && failures.Report()) {
            ADD_FAILURE() << "key " << SettingKeyName(key) << ", value " << Show(value)
                          << ": accepted " << change.accepted << ", integer " << change.integer
                          << ", fraction " << Show(change.fraction) << ", text \""
                          << std::string(change.text, strnlen(change.text, 16)) << "\"";
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 4000000 hostile values";
}

} // namespace
} // namespace norvale_rules_test
