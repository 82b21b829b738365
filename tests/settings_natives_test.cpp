// The two settings functions as a script reaches them through the game's VM, on the real DLL:
// GetSetting and SetSetting for every key in other letter cases and for keys that are none, the
// value then in force (as GetSetting reads it and as a gain or a sleep uses it), the text in
// Norvale.ini, the log line and the result; a later start of the game reading what was written,
// a file that cannot be written, a script's call through the game's world, and readers while
// another thread changes the values.
#include "support/child.h"
#include "support/fixture.h"
#include "support/mod_game.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvale_test {
namespace {

namespace fs = std::filesystem;
using norvale::ScriptValue;
using norvale::u32;
using norvale::u64;
using substitute::FloatValue;
using substitute::IntValue;
using substitute::RawScriptValue;
using substitute::StringValue;
using substitute::script::Value;

constexpr const char* kIniPath = "Data\\SKSE\\Plugins\\Norvale.ini";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The file every row of the table starts from: comments, the four keys, and a key of the same
// name in another section.
const std::string kBaseIni = "; Norvale settings for the tests\r\n"
                             "[General]\r\n"
                             "; whether a short sleep gives back less\r\n"
                             "bEnableSleepTimeRequirement=1\r\n"
                             "iMinHoursSleepNeeded=7\r\n"
                             "fPercentRequiresSleep=1.0\r\n"
                             "fInteruptedPenaltyPercent=1.0\r\n"
                             "[Other]\r\n"
                             "fPercentRequiresSleep=0.3\r\n";

constexpr std::size_t kKeyCount = 4;
const char* const kKeys[kKeyCount] = {"bEnableSleepTimeRequirement", "iMinHoursSleepNeeded",
                                      "fPercentRequiresSleep", "fInteruptedPenaltyPercent"};
// What GetSetting gives for each key of kBaseIni, and the file's texts.
const float kBaseValues[kKeyCount] = {1.0f, 7.0f, 1.0f, 1.0f};
const char* const kBaseTexts[kKeyCount] = {"1", "7", "1.0", "1.0"};

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The text of `key` in `section` as the file's lines hold it, names compared without case; none
// when the section holds no such key.
std::optional<std::string> FileValue(const std::string& bytes, const std::string& section,
                                     const std::string& key) {
    std::istringstream lines(bytes);
    std::string line;
    std::string current;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == '[') {
            current = Lower(line.substr(1, line.find(']') - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && current == Lower(section) &&
            Lower(line.substr(0, equals)) == Lower(key)) {
            return line.substr(equals + 1);
        }
    }
    return std::nullopt;
}

bool HasLine(const std::string& bytes, const std::string& wanted) {
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

// How each row shows its value at work, from a slot of 8 points or a gain of 8 points of skill
// index 6, with the base file's flag on and 7 hours needed unless the row changes them.
enum class Probe {
    None,
    Gain,             // what a gain of 8 holds back: 8 x the sleep share
    ShortSleep,       // what a sleep of 3 hours (0.125 days) pays
    InterruptedSleep, // what a whole day's interrupted sleep pays: 8 x the interrupted factor
};

class SettingsNativesTest : public PluginTest {
  protected:
    // GetSetting's Float, through the VM; the test fails unless the result is one.
    float Get(const ScriptValue& key) {
        ScriptValue result = RawScriptValue(~0ull, 0xDEDEDEDEDEDEDEDEull);
        EXPECT_TRUE(host.CallNative("Norvale", "GetSetting", {key}, &result));
        EXPECT_EQ(result.type, 4u) << "a Float";
        EXPECT_EQ(result.data.raw >> 32, 0xDEDEDEDEu) << "the 4 bytes above the Float";
        return FromBits(static_cast<u32>(result.data.raw));
    }
    float Get(const char* key) { return Get(StringValue(key)); }

    // SetSetting's Bool, through the VM; the test fails unless the result is one, of 0 or 1.
    bool Set(const ScriptValue& key, const ScriptValue& value) {
        ScriptValue result = RawScriptValue(~0ull, 0xDEDEDEDEDEDEDEDEull);
        EXPECT_TRUE(host.CallNative("Norvale", "SetSetting", {key, value}, &result));
        EXPECT_EQ(result.type, 5u) << "a Bool";
        EXPECT_EQ(result.data.raw >> 8, 0xDEDEDEDEDEDEDEull) << "the 7 bytes above the Bool";
        const u64 byte = result.data.raw & 0xFF;
        EXPECT_TRUE(byte == 0 || byte == 1) << "the Bool's byte is " << byte;
        return byte != 0;
    }
    bool Set(const char* key, float value) { return Set(StringValue(key), FloatValue(value)); }

    // A fresh folder of its own under the test's, made the working folder: the log and the
    // settings file are relative paths, and Windows keeps a settings file it has read until the
    // file's time of writing changes, which two writes within one tick of the file system's clock
    // would not show.
    void EnterFolder(const std::string& name) {
        const std::string folder = Directory() + "\\" + name;
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
    }

    // What a gain of 8 points holds back.
    float HeldOfAGain() {
        RestoreBuffer(Buffer{});
        host.GainSkill(host.Player(), 6, 8.0f);
        return SavedBuffer()[0];
    }

    // What a sleep pays from a slot of 8 points, the payments summed.
    float PaidBySleep(float days, bool interrupted) {
        Buffer slots{};
        slots[0] = 8.0f;
        RestoreBuffer(slots);
        EXPECT_TRUE(host.Flush(days, interrupted));
        float paid = 0.0f;
        for (const substitute::SkillGain& g : host.Gains()) {
            paid += g.points;
        }
        return paid;
    }

    float Measure(Probe probe) {
        switch (probe) {
        case Probe::Gain:
            return HeldOfAGain();
        case Probe::ShortSleep:
            return PaidBySleep(0.125f, false);
        case Probe::InterruptedSleep:
            return PaidBySleep(1.0f, true);
        case Probe::None:
            break;
        }
        return 0.0f;
    }
};

// A key given as a String.
ScriptValue Key(const char* text) {
    return StringValue(text);
}

constexpr const char* kLongKey =
    "fPercentRequiresSleep_fPercentRequiresSleep_fPercentRequiresSleep_"
    "fPercentRequiresSleep";

TEST_F(SettingsNativesTest, each_key_and_value_gives_its_value_in_force_text_log_line_and_result) {
    struct Row {
        const char* name;
        ScriptValue key;
        ScriptValue value;
        bool result;
        const char* line;
        int changed;      // the index of the key changed in kKeys, or -1: nothing changes
        float inForce;    // GetSetting of the key changed
        const char* text; // the key's text in the file
        Probe probe;      // the value at work
        float probeResult;
    };
    // A sleep of 3 hours with 7 needed pays 8 x 3/7 = 3.4285715 (0x405B6DB7); with 36 needed
    // 8 x 0.083333336 (0.125 / 1.5) = 0.6666667 (0x3F2AAAAB).
    const float threeOfSeven = FromBits(0x405B6DB7);
    const Row rows[] = {
        // The flag: bit 0 of the value truncated toward zero.
        {"flag 0", Key("bEnableSleepTimeRequirement"), FloatValue(0.0f), true,
         "bEnableSleepTimeRequirement set to 0", 0, 0.0f, "0", Probe::ShortSleep, 8.0f},
        {"flag 3 in capitals", Key("BENABLESLEEPTIMEREQUIREMENT"), FloatValue(3.0f), true,
         "bEnableSleepTimeRequirement set to 1", 0, 1.0f, "1", Probe::ShortSleep, threeOfSeven},
        {"flag 2 in small letters", Key("benablesleeptimerequirement"), FloatValue(2.0f), true,
         "bEnableSleepTimeRequirement set to 0", 0, 0.0f, "0", Probe::ShortSleep, 8.0f},
        {"flag -1", Key("bEnableSleepTimeRequirement"), FloatValue(-1.0f), true,
         "bEnableSleepTimeRequirement set to 1", 0, 1.0f, "1", Probe::ShortSleep, threeOfSeven},
        {"flag 0.9", Key("bEnableSleepTimeRequirement"), FloatValue(0.9f), true,
         "bEnableSleepTimeRequirement set to 0", 0, 0.0f, "0", Probe::ShortSleep, 8.0f},
        {"flag 1.9", Key("bEnableSleepTimeRequirement"), FloatValue(1.9f), true,
         "bEnableSleepTimeRequirement set to 1", 0, 1.0f, "1", Probe::ShortSleep, threeOfSeven},
        {"flag -2.5", Key("bEnableSleepTimeRequirement"), FloatValue(-2.5f), true,
         "bEnableSleepTimeRequirement set to 0", 0, 0.0f, "0", Probe::ShortSleep, 8.0f},
        {"flag 5", Key("bEnableSleepTimeRequirement"), FloatValue(5.0f), true,
         "bEnableSleepTimeRequirement set to 1", 0, 1.0f, "1", Probe::None, 0.0f},
        {"flag 2147483520, the largest Float below 2^31", Key("bEnableSleepTimeRequirement"),
         FloatValue(2147483520.0f), true, "bEnableSleepTimeRequirement set to 0", 0, 0.0f, "0",
         Probe::None, 0.0f},
        {"flag -2147483648", Key("bEnableSleepTimeRequirement"), FloatValue(-2147483648.0f), true,
         "bEnableSleepTimeRequirement set to 0", 0, 0.0f, "0", Probe::None, 0.0f},
        {"flag 2147483648", Key("bEnableSleepTimeRequirement"), FloatValue(2147483648.0f), false,
         "SetSetting refused: bEnableSleepTimeRequirement cannot be 2.14748365e+09", -1, 0.0f,
         nullptr, Probe::None, 0.0f},
        {"flag -2147483904, the next Float below -2^31", Key("bEnableSleepTimeRequirement"),
         FloatValue(-2147483904.0f), false,
         "SetSetting refused: bEnableSleepTimeRequirement cannot be -2.1474839e+09", -1, 0.0f,
         nullptr, Probe::None, 0.0f},
        {"flag NaN", Key("bEnableSleepTimeRequirement"), FloatValue(kNaN), false,
         "SetSetting refused: bEnableSleepTimeRequirement cannot be nan", -1, 0.0f, nullptr,
         Probe::None, 0.0f},
        {"flag infinity", Key("bEnableSleepTimeRequirement"), FloatValue(kInf), false,
         "SetSetting refused: bEnableSleepTimeRequirement cannot be inf", -1, 0.0f, nullptr,
         Probe::None, 0.0f},

        // The hours: the magnitude of the value truncated toward zero.
        {"hours 12", Key("iMinHoursSleepNeeded"), FloatValue(12.0f), true,
         "iMinHoursSleepNeeded set to 12", 1, 12.0f, "12", Probe::ShortSleep, 2.0f},
        {"hours -6 in capitals", Key("IMINHOURSSLEEPNEEDED"), FloatValue(-6.0f), true,
         "iMinHoursSleepNeeded set to 6", 1, 6.0f, "6", Probe::ShortSleep, 4.0f},
        {"hours 24.9 in small letters", Key("iminhourssleepneeded"), FloatValue(24.9f), true,
         "iMinHoursSleepNeeded set to 24", 1, 24.0f, "24", Probe::ShortSleep, 1.0f},
        {"hours -12.7", Key("iMinHoursSleepNeeded"), FloatValue(-12.7f), true,
         "iMinHoursSleepNeeded set to 12", 1, 12.0f, "12", Probe::ShortSleep, 2.0f},
        {"hours 36", Key("iMinHoursSleepNeeded"), FloatValue(36.0f), true,
         "iMinHoursSleepNeeded set to 36", 1, 36.0f, "36", Probe::ShortSleep, FromBits(0x3F2AAAAB)},
        {"hours 0.5", Key("iMinHoursSleepNeeded"), FloatValue(0.5f), true,
         "iMinHoursSleepNeeded set to 0", 1, 0.0f, "0", Probe::ShortSleep, 8.0f},
        {"hours given as the Int 12", Key("iMinHoursSleepNeeded"), IntValue(12), true,
         "iMinHoursSleepNeeded set to 12", 1, 12.0f, "12", Probe::ShortSleep, 2.0f},
        {"hours -2147483648", Key("iMinHoursSleepNeeded"), FloatValue(-2147483648.0f), true,
         "iMinHoursSleepNeeded set to 2147483648", 1, 2147483648.0f, "2147483648", Probe::None,
         0.0f},
        {"hours 2147483648", Key("iMinHoursSleepNeeded"), FloatValue(2147483648.0f), false,
         "SetSetting refused: iMinHoursSleepNeeded cannot be 2.14748365e+09", -1, 0.0f, nullptr,
         Probe::None, 0.0f},
        {"hours 1e10", Key("iMinHoursSleepNeeded"), FloatValue(1e10f), false,
         "SetSetting refused: iMinHoursSleepNeeded cannot be 1e+10", -1, 0.0f, nullptr, Probe::None,
         0.0f},
        {"hours minus infinity", Key("iMinHoursSleepNeeded"), FloatValue(-kInf), false,
         "SetSetting refused: iMinHoursSleepNeeded cannot be -inf", -1, 0.0f, nullptr, Probe::None,
         0.0f},
        {"hours NaN", Key("iMinHoursSleepNeeded"), FloatValue(-kNaN), false,
         "SetSetting refused: iMinHoursSleepNeeded cannot be nan", -1, 0.0f, nullptr, Probe::None,
         0.0f},

        // A fraction: the smaller of 1.0 and the magnitude, written with nine digits.
        {"share 0.5", Key("fPercentRequiresSleep"), FloatValue(0.5f), true,
         "fPercentRequiresSleep set to 0.5", 2, 0.5f, "0.5", Probe::Gain, 4.0f},
        {"share -0.25 in capitals", Key("FPERCENTREQUIRESSLEEP"), FloatValue(-0.25f), true,
         "fPercentRequiresSleep set to 0.25", 2, 0.25f, "0.25", Probe::Gain, 2.0f},
        {"share 1.5 in small letters", Key("fpercentrequiressleep"), FloatValue(1.5f), true,
         "fPercentRequiresSleep set to 1", 2, 1.0f, "1", Probe::Gain, 8.0f},
        {"share 3e9, beyond the 32-bit range", Key("fPercentRequiresSleep"), FloatValue(3e9f), true,
         "fPercentRequiresSleep set to 1", 2, 1.0f, "1", Probe::Gain, 8.0f},
        // 0.1 is 0x3DCCCCCD, 0.100000001 to nine digits: a gain of 8 holds 0x3F4CCCCD.
        {"share 0.1", Key("fPercentRequiresSleep"), FloatValue(0.1f), true,
         "fPercentRequiresSleep set to 0.100000001", 2, FromBits(0x3DCCCCCD), "0.100000001",
         Probe::Gain, FromBits(0x3F4CCCCD)},
        {"share 0", Key("fPercentRequiresSleep"), FloatValue(0.0f), true,
         "fPercentRequiresSleep set to 0", 2, 0.0f, "0", Probe::Gain, 0.0f},
        {"share -0", Key("fPercentRequiresSleep"), FloatValue(-0.0f), true,
         "fPercentRequiresSleep set to 0", 2, 0.0f, "0", Probe::Gain, 0.0f},
        // The smallest values take the exponent form: 1e-40 is 0x000116C2, 9.9999461e-41.
        {"share 1e-40", Key("fPercentRequiresSleep"), FloatValue(1e-40f), true,
         "fPercentRequiresSleep set to 9.9999461e-41", 2, FromBits(0x000116C2), "9.9999461e-41",
         Probe::Gain, FromBits(0x0008B610)},
        {"share 0.000123456789", Key("fPercentRequiresSleep"), FloatValue(0.000123456789f), true,
         "fPercentRequiresSleep set to 0.00012345679", 2, FromBits(0x3901742E), "0.00012345679",
         Probe::None, 0.0f},
        {"share none, which the VM hands over as 0.0", Key("fPercentRequiresSleep"),
         RawScriptValue(0, 0x3F000000), true, "fPercentRequiresSleep set to 0", 2, 0.0f, "0",
         Probe::Gain, 0.0f},
        {"share NaN", Key("fPercentRequiresSleep"), FloatValue(kNaN), false,
         "SetSetting refused: fPercentRequiresSleep cannot be nan", -1, 0.0f, nullptr, Probe::None,
         0.0f},
        {"share infinity", Key("fPercentRequiresSleep"), FloatValue(kInf), false,
         "SetSetting refused: fPercentRequiresSleep cannot be inf", -1, 0.0f, nullptr, Probe::None,
         0.0f},
        {"factor 0.5", Key("fInteruptedPenaltyPercent"), FloatValue(0.5f), true,
         "fInteruptedPenaltyPercent set to 0.5", 3, 0.5f, "0.5", Probe::InterruptedSleep, 4.0f},
        {"factor -0.75 in capitals", Key("FINTERUPTEDPENALTYPERCENT"), FloatValue(-0.75f), true,
         "fInteruptedPenaltyPercent set to 0.75", 3, 0.75f, "0.75", Probe::InterruptedSleep, 6.0f},
        {"factor 2 in mixed letters", Key("fInTeRuPtEdPeNaLtYpErCeNt"), FloatValue(2.0f), true,
         "fInteruptedPenaltyPercent set to 1", 3, 1.0f, "1", Probe::InterruptedSleep, 8.0f},
        {"factor 0", Key("fInteruptedPenaltyPercent"), FloatValue(0.0f), true,
         "fInteruptedPenaltyPercent set to 0", 3, 0.0f, "0", Probe::InterruptedSleep, 0.0f},
        {"factor minus infinity", Key("fInteruptedPenaltyPercent"), FloatValue(-kInf), false,
         "SetSetting refused: fInteruptedPenaltyPercent cannot be -inf", -1, 0.0f, nullptr,
         Probe::None, 0.0f},

        // Keys that are none of the four.
        {"the key spelt with two r's", Key("fInterruptedPenaltyPercent"), FloatValue(0.5f), false,
         "SetSetting refused: unknown key fInterruptedPenaltyPercent", -1, 0.0f, nullptr,
         Probe::None, 0.0f},
        {"a key's first part", Key("fPercent"), FloatValue(0.5f), false,
         "SetSetting refused: unknown key fPercent", -1, 0.0f, nullptr, Probe::None, 0.0f},
        {"a key and one more letter", Key("fPercentRequiresSleepX"), FloatValue(0.5f), false,
         "SetSetting refused: unknown key fPercentRequiresSleepX", -1, 0.0f, nullptr, Probe::None,
         0.0f},
        {"the section's name", Key("General"), FloatValue(0.5f), false,
         "SetSetting refused: unknown key General", -1, 0.0f, nullptr, Probe::None, 0.0f},
        {"a key after a blank", Key(" fPercentRequiresSleep"), FloatValue(0.5f), false,
         "SetSetting refused: unknown key \" fPercentRequiresSleep\"", -1, 0.0f, nullptr,
         Probe::None, 0.0f},
        {"a key with a line end and a line of its own", Key("fPercentRequiresSleep\r\nfake"),
         FloatValue(0.5f), false,
         "SetSetting refused: unknown key \"fPercentRequiresSleep\\x0D\\x0Afake\"", -1, 0.0f,
         nullptr, Probe::None, 0.0f},
        {"a key of 88 characters", Key(kLongKey), FloatValue(0.5f), false,
         "SetSetting refused: unknown key "
         "fPercentRequiresSleep_fPercentRequiresSleep_fPercentRequiresSlee...",
         -1, 0.0f, nullptr, Probe::None, 0.0f},
        {"an unknown key with a NaN", Key("fPercentRequiresSleepX"), FloatValue(kNaN), false,
         "SetSetting refused: unknown key fPercentRequiresSleepX", -1, 0.0f, nullptr, Probe::None,
         0.0f},
        {"an empty key", Key(""), FloatValue(0.5f), false, "SetSetting refused: unknown key \"\"",
         -1, 0.0f, nullptr, Probe::None, 0.0f},
        {"a String that is none", Key(nullptr), FloatValue(0.5f), false,
         "SetSetting refused: unknown key (none)", -1, 0.0f, nullptr, Probe::None, 0.0f},
        {"an Int where the key goes, its payload a key's characters",
         RawScriptValue(3, reinterpret_cast<u64>("fPercentRequiresSleep")), FloatValue(0.5f), false,
         "SetSetting refused: unknown key (none)", -1, 0.0f, nullptr, Probe::None, 0.0f},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(EnterFolder("row" + std::to_string(index++)));
        WriteIni(kBaseIni);
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        const std::size_t linesBefore = LogLines().size();

        EXPECT_EQ(Set(row.key, row.value), row.result);

        EXPECT_EQ(LogLinesSince(linesBefore), std::vector<std::string>{row.line});
        const std::string file = ReadWhole(kIniPath);
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            SCOPED_TRACE(kKeys[k]);
            const bool changed = static_cast<int>(k) == row.changed;
            EXPECT_EQ(Show(Get(kKeys[k])), Show(changed ? row.inForce : kBaseValues[k]));
            EXPECT_EQ(FileValue(file, "General", kKeys[k]),
                      std::string(changed ? row.text : kBaseTexts[k]))
                << file;
        }
        if (row.changed < 0) {
            EXPECT_EQ(file, kBaseIni) << "a refused change wrote the file";
        }
        // The profile write keeps the comments and the other section.
        EXPECT_TRUE(HasLine(file, "; Norvale settings for the tests")) << file;
        EXPECT_TRUE(HasLine(file, "; whether a short sleep gives back less")) << file;
        EXPECT_EQ(FileValue(file, "Other", "fPercentRequiresSleep"), std::string("0.3")) << file;
        if (row.probe != Probe::None) {
            EXPECT_EQ(Show(Measure(row.probe)), Show(row.probeResult));
        }
        host.UnloadPlugin();
    }
}

// GetSetting answers in each key's own unit, whatever the letter case, and -1.0 for anything
// else; it writes nothing to the log and changes nothing.
TEST_F(SettingsNativesTest, get_setting_gives_each_keys_value_in_its_unit_and_minus_1_otherwise) {
    struct Key {
        const char* name;
        ScriptValue key;
        float fromFile; // the file below
        float withoutFile;
    };
    const std::string ini = "[General]\r\nbEnableSleepTimeRequirement=3\r\n"
                            "iMinHoursSleepNeeded=-12\r\nfPercentRequiresSleep=0.1\r\n"
                            "fInteruptedPenaltyPercent=50\r\n";
    const Key keys[] = {
        {"the flag", StringValue("bEnableSleepTimeRequirement"), 1.0f, 0.0f},
        {"the flag in capitals", StringValue("BENABLESLEEPTIMEREQUIREMENT"), 1.0f, 0.0f},
        {"the hours", StringValue("iMinHoursSleepNeeded"), 12.0f, 7.0f},
        {"the hours in small letters", StringValue("iminhourssleepneeded"), 12.0f, 7.0f},
        {"the share", StringValue("fPercentRequiresSleep"), FromBits(0x3DCCCCCD), 1.0f},
        {"the share in mixed letters", StringValue("FpErCeNtReQuIrEsSlEeP"), FromBits(0x3DCCCCCD),
         1.0f},
        {"the factor", StringValue("fInteruptedPenaltyPercent"), 1.0f, 1.0f},
        {"the factor in capitals", StringValue("FINTERUPTEDPENALTYPERCENT"), 1.0f, 1.0f},
        {"the factor spelt with two r's", StringValue("fInterruptedPenaltyPercent"), -1.0f, -1.0f},
        {"the hours and a blank", StringValue("iMinHoursSleepNeeded "), -1.0f, -1.0f},
        {"the hours' first part", StringValue("iMinHours"), -1.0f, -1.0f},
        {"the section's name", StringValue("General"), -1.0f, -1.0f},
        {"an empty key", StringValue(""), -1.0f, -1.0f},
        {"a String that is none", StringValue(nullptr), -1.0f, -1.0f},
        {"an Int where the key goes", RawScriptValue(3, reinterpret_cast<u64>("bEnableSleep")),
         -1.0f, -1.0f},
        {"none where the key goes", RawScriptValue(0, 0), -1.0f, -1.0f},
    };
    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "with the file" : "without a file");
        ASSERT_NO_FATAL_FAILURE(EnterFolder(withFile ? "file" : "none"));
        if (withFile) {
            WriteIni(ini);
        }
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        const std::size_t linesBefore = LogLines().size();
        for (const Key& key : keys) {
            SCOPED_TRACE(key.name);
            EXPECT_EQ(Show(Get(key.key)), Show(withFile ? key.fromFile : key.withoutFile));
        }
        EXPECT_EQ(LogLinesSince(linesBefore), std::vector<std::string>{});
        if (withFile) {
            EXPECT_EQ(ReadWhole(kIniPath), ini);
        } else {
            EXPECT_FALSE(fs::exists("Data"));
        }
        host.UnloadPlugin();
    }
}

// The most negative hours, from the file: their magnitude, which no signed integer holds.
TEST_F(SettingsNativesTest,
       get_setting_gives_the_magnitude_of_the_most_negative_hours_in_the_file) {
    WriteIni("[General]\r\niMinHoursSleepNeeded=-2147483648\r\n");
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    EXPECT_EQ(Show(Get("iMinHoursSleepNeeded")), Show(2147483648.0f));
}

// The longest texts a fraction is written as, and texts of nine digits, read by the next start's
// profile read, which keeps 15 characters: each gives back the very Float that was in force.
TEST_F(SettingsNativesTest, a_fractions_text_read_at_the_next_start_gives_back_the_same_float) {
    const struct {
        u32 bits;
        const char* text;
    } rows[] = {
        {0x00000001, "1.40129846e-45"}, // the smallest Float: 14 characters
        {0x00800000, "1.17549435e-38"}, // the smallest normal one
        {0x3901742E, "0.00012345679"},  {0x3F7FFFFF, "0.99999994"}, // the largest below 1
        {0x3DCCCCCD, "0.100000001"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_NO_FATAL_FAILURE(EnterFolder("readback" + std::to_string(index++)));
        WriteIni(kBaseIni);
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        ASSERT_TRUE(Set("fPercentRequiresSleep", FromBits(row.bits)));
        ASSERT_TRUE(Set("fInteruptedPenaltyPercent", FromBits(row.bits)));
        host.UnloadPlugin();
        const std::string file = ReadWhole(kIniPath);
        EXPECT_EQ(FileValue(file, "General", "fPercentRequiresSleep"), std::string(row.text));
        EXPECT_EQ(FileValue(file, "General", "fInteruptedPenaltyPercent"), std::string(row.text));

        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        EXPECT_EQ(Show(Get("fPercentRequiresSleep")), Show(FromBits(row.bits)));
        EXPECT_EQ(Show(Get("fInteruptedPenaltyPercent")), Show(FromBits(row.bits)));
        host.UnloadPlugin();
    }
}

// A change holds for the gains and sleeps after it, each of which reads the values once.
TEST_F(SettingsNativesTest, a_gain_and_a_sleep_after_a_change_use_the_new_values) {
    WriteIni(kBaseIni);
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    // 1.0 held back: a gain of 10 goes wholly into the slot, the skill getting 0 of it.
    host.GainSkill(host.Player(), 10, 10.0f);
    ASSERT_EQ(host.Gains().size(), 1u);
    EXPECT_EQ(Show(host.Gains()[0].points), Show(0.0f));
    EXPECT_EQ(Show(SavedBuffer()[4]), Show(10.0f));

    ASSERT_TRUE(Set("fPercentRequiresSleep", 0.5f));
    host.ClearGains();
    host.GainSkill(host.Player(), 10, 10.0f); // half at once, half held
    ASSERT_EQ(host.Gains().size(), 1u);
    EXPECT_EQ(Show(host.Gains()[0].points), Show(5.0f));
    EXPECT_EQ(Show(SavedBuffer()[4]), Show(15.0f));

    // 12 hours needed and half kept of an interrupted sleep: 6 hours interrupted pays a quarter.
    ASSERT_TRUE(Set("iMinHoursSleepNeeded", 12.0f));
    ASSERT_TRUE(Set("fInteruptedPenaltyPercent", 0.5f));
    host.ClearGains();
    ASSERT_TRUE(host.Flush(0.25f, true));
    ASSERT_EQ(host.Gains().size(), 1u);
    EXPECT_EQ(Show(host.Gains()[0].points), Show(3.75f));
    EXPECT_EQ(Show(SavedBuffer()[4]), Show(11.25f));

    // The flag off: the same sleep pays half, the interruption alone counting.
    ASSERT_TRUE(Set("bEnableSleepTimeRequirement", 0.0f));
    host.ClearGains();
    ASSERT_TRUE(host.Flush(0.25f, true));
    ASSERT_EQ(host.Gains().size(), 1u);
    EXPECT_EQ(Show(host.Gains()[0].points), Show(5.625f));
}

// Starts the plugin in the working folder and prints what it holds in force: the four values'
// bits and what a gain of 8 points holds back.
NORVALE_CHILD(prints_the_settings_in_force) {
    (void)args;
    substitute::Substitute host;
    std::string why;
    if (!ReadyToPlay(host, {"Norvale.esp"}, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    // One line, written after the gain: the plugin echoes its log lines to the same output.
    std::string line = "in force:";
    char bits[16];
    for (const char* key : kKeys) {
        ScriptValue result = RawScriptValue(~0ull, 0);
        host.CallNative("Norvale", "GetSetting", {StringValue(key)}, &result);
        std::snprintf(bits, sizeof bits, " %08X",
                      static_cast<unsigned>(result.data.raw & 0xFFFFFFFFu));
        line += bits;
    }
    host.GainSkill(host.Player(), 6, 8.0f);
    float passed = -1.0f;
    for (const substitute::SkillGain& g : host.Gains()) {
        passed = g.points;
    }
    std::snprintf(bits, sizeof bits, "%08X", static_cast<unsigned>(Bits(passed)));
    std::printf("%s; a gain of 8 passes %s\n", line.c_str(), bits);
    std::fflush(stdout);
    return 0;
}

// The next start of the game, in a process of its own, reads what the changes wrote; so does a
// restart of the plugin in this one.
TEST_F(SettingsNativesTest, a_start_after_changes_reads_what_they_wrote) {
    WriteIni(kBaseIni);
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    ASSERT_TRUE(Set("bEnableSleepTimeRequirement", 0.0f));
    ASSERT_TRUE(Set("iMinHoursSleepNeeded", -30.5f));
    ASSERT_TRUE(Set("fPercentRequiresSleep", 0.1f));
    ASSERT_TRUE(Set("fInteruptedPenaltyPercent", 0.75f));
    host.UnloadPlugin();
    const std::string file = ReadWhole(kIniPath);
    EXPECT_EQ(FileValue(file, "General", "bEnableSleepTimeRequirement"), std::string("0"));
    EXPECT_EQ(FileValue(file, "General", "iMinHoursSleepNeeded"), std::string("30"));
    EXPECT_EQ(FileValue(file, "General", "fPercentRequiresSleep"), std::string("0.100000001"));
    EXPECT_EQ(FileValue(file, "General", "fInteruptedPenaltyPercent"), std::string("0.75"));

    // 0.0, 30.0, 0.1 and 0.75; a gain of 8 passes 8 x 0.9 = 7.1999998 on at once.
    const std::string expected = "in force: 00000000 41F00000 3DCCCCCD 3F400000; a gain of 8 "
                                 "passes 40E66666";
    ChildProcess child;
    std::string why;
    const std::string out = Directory() + "\\child.out";
    ASSERT_TRUE(child.Start(prints_the_settings_in_force, {}, Directory(), out, &why)) << why;
    const bool ended = child.Wait(60000);
    if (!ended) {
        child.End(1);
    }
    ASSERT_TRUE(ended) << child.Output();
    EXPECT_EQ(child.ExitCode(), 0u) << child.Output();
    EXPECT_NE(child.Output().find(expected), std::string::npos) << child.Output();

    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    EXPECT_EQ(Show(Get("bEnableSleepTimeRequirement")), Show(0.0f));
    EXPECT_EQ(Show(Get("iMinHoursSleepNeeded")), Show(30.0f));
    EXPECT_EQ(Show(Get("fPercentRequiresSleep")), Show(FromBits(0x3DCCCCCD)));
    EXPECT_EQ(Show(Get("fInteruptedPenaltyPercent")), Show(0.75f));
}

// A file that cannot be written: the change holds until the game closes, and the line says the
// file was not written.
TEST_F(SettingsNativesTest, a_change_the_file_cannot_take_holds_until_the_game_closes) {
    // No Data\SKSE\Plugins folder at all.
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    std::size_t linesBefore = LogLines().size();
    EXPECT_TRUE(Set("fPercentRequiresSleep", 0.5f));
    EXPECT_EQ(LogLinesSince(linesBefore),
              std::vector<std::string>{
                  "fPercentRequiresSleep set to 0.5, but Norvale.ini could not be written"});
    EXPECT_EQ(Show(Get("fPercentRequiresSleep")), Show(0.5f));
    EXPECT_EQ(Show(HeldOfAGain()), Show(4.0f));
    EXPECT_FALSE(fs::exists("Data"));
    // The next start has only the defaults.
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    EXPECT_EQ(Show(Get("fPercentRequiresSleep")), Show(1.0f));
    host.UnloadPlugin();

    // The file held open by another program that shares it with no one.
    ASSERT_NO_FATAL_FAILURE(EnterFolder("held"));
    WriteIni(kBaseIni);
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    HANDLE held = CreateFileA(kIniPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    linesBefore = LogLines().size();
    EXPECT_TRUE(Set("iMinHoursSleepNeeded", 12.0f));
    CloseHandle(held);
    EXPECT_EQ(LogLinesSince(linesBefore),
              std::vector<std::string>{
                  "iMinHoursSleepNeeded set to 12, but Norvale.ini could not be written"});
    EXPECT_EQ(Show(Get("iMinHoursSleepNeeded")), Show(12.0f));
    EXPECT_EQ(Show(PaidBySleep(0.125f, false)), Show(2.0f));
    EXPECT_EQ(ReadWhole(kIniPath), kBaseIni);
    // Once the file is free again, a change is written.
    linesBefore = LogLines().size();
    EXPECT_TRUE(Set("iMinHoursSleepNeeded", 10.0f));
    EXPECT_EQ(LogLinesSince(linesBefore),
              std::vector<std::string>{"iMinHoursSleepNeeded set to 10"});
    EXPECT_EQ(FileValue(ReadWhole(kIniPath), "General", "iMinHoursSleepNeeded"), std::string("10"));
}

// Readers on two threads while a third changes the share and the hours back and forth: each
// value read, and each gain's split, is one that was set, never a mixture of two.
TEST_F(SettingsNativesTest, a_value_read_while_another_thread_changes_it_is_one_that_was_set) {
    WriteIni(kBaseIni);
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.SetRecordCalls(false);
    host.SetRecordGains(false);
    void* get = host.FindNative("Norvale", "GetSetting");
    void* set = host.FindNative("Norvale", "SetSetting");
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);
    // The share 1.0, 0.1 (0x3DCCCCCD) or 0.7 (0x3F333333): their halves differ, so a value
    // half-written is none of them. A gain of 8 then passes 0, 7.1999998 or 2.4000001 on.
    const u32 shares[] = {0x3F800000, 0x3DCCCCCD, 0x3F333333};
    const u32 passed[] = {0x00000000, 0x40E66666, 0x4019999A};
    // The hours 7, 12 or 2147483648.
    const u32 hours[] = {0x40E00000, 0x41400000, 0x4F000000};
    const auto among = [](u32 bits, const u32(&values)[3]) {
        return std::find(std::begin(values), std::end(values), bits) != std::end(values);
    };
    std::atomic<long> strangeGains{0};
    std::atomic<u32> strangeGain{0};
    host.SetOnGain([&](const void*, u32, float points) {
        if (!among(Bits(points), passed)) {
            strangeGain = Bits(points);
            ++strangeGains;
        }
    });

    constexpr int kChanges = 400;
    std::atomic<bool> changing{true};
    std::atomic<long> reads{0};
    std::atomic<long> strangeReads{0};
    std::atomic<u32> strangeRead{0};
    const auto reader = [&] {
        const std::string shareKey = "fPercentRequiresSleep";
        const std::string hoursKey = "iMinHoursSleepNeeded";
        long done = 0;
        while (changing || done < 1000) {
            for (const bool share : {true, false}) {
                ScriptValue result = RawScriptValue(~0ull, 0);
                host.InvokeNative(get, {StringValue(share ? shareKey.c_str() : hoursKey.c_str())},
                                  &result);
                const auto bits = static_cast<u32>(result.data.raw);
                if (!among(bits, share ? shares : hours)) {
                    strangeRead = bits;
                    ++strangeReads;
                }
            }
            host.GainSkill(host.Player(), 6, 8.0f);
            ++done;
        }
        reads += done;
    };
    std::thread first(reader);
    std::thread second(reader);
    bool allTrue = true;
    for (int i = 0; i < kChanges; ++i) {
        const bool odd = (i & 1) != 0;
        ScriptValue result = RawScriptValue(~0ull, 0);
        host.InvokeNative(
            set, {StringValue("fPercentRequiresSleep"), FloatValue(odd ? 0.1f : 0.7f)}, &result);
        allTrue = allTrue && (result.data.raw & 0xFF) == 1;
        host.InvokeNative(
            set, {StringValue("iMinHoursSleepNeeded"), FloatValue(odd ? 12.0f : -2147483648.0f)},
            &result);
        allTrue = allTrue && (result.data.raw & 0xFF) == 1;
    }
    changing = false;
    first.join();
    second.join();
    host.SetOnGain(nullptr);

    EXPECT_TRUE(allTrue) << "a change was refused";
    EXPECT_GE(reads.load(), 2000);
    EXPECT_EQ(strangeReads.load(), 0) << "a value never set: " << Show(FromBits(strangeRead));
    EXPECT_EQ(strangeGains.load(), 0) << "a gain passed " << Show(FromBits(strangeGain));
    // The last change of each is the one in force, and in the file.
    EXPECT_EQ(Show(Get("fPercentRequiresSleep")), Show(FromBits(0x3DCCCCCD)));
    EXPECT_EQ(Show(Get("iMinHoursSleepNeeded")), Show(12.0f));
    const std::string file = ReadWhole(kIniPath);
    EXPECT_EQ(FileValue(file, "General", "fPercentRequiresSleep"), std::string("0.100000001"));
    EXPECT_EQ(FileValue(file, "General", "iMinHoursSleepNeeded"), std::string("12"));
}

// ---- a script's calls through the game's world

class SettingsWorldTest : public SettingsNativesTest, public WorldTranscript {
  protected:
    // The mod installed, with `retyped` the test build's Norvale.pex of other types over its
    // own, and the game started.
    void Open(bool retyped) {
        ASSERT_NO_FATAL_FAILURE(InstallMod());
        if (retyped) {
            std::error_code failed;
            fs::copy_file(substitute::BesideThisProgram("test-scripts") +
                              "\\settingsretyped\\Norvale.pex",
                          "Data/Scripts/Norvale.pex", fs::copy_options::overwrite_existing, failed);
            ASSERT_FALSE(failed) << failed.message();
        }
        WriteIni(kBaseIni);
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        ASSERT_NO_FATAL_FAILURE(OpenWorld(host));
    }
};

// The shipped Norvale.pex binds both: a String argument reaches the plugin as the game hands it
// over, a Bool result comes back as the game reads it.
TEST_F(SettingsWorldTest, a_script_sets_and_gets_a_setting_through_the_shipped_class) {
    ASSERT_NO_FATAL_FAILURE(Open(false));
    const std::size_t linesBefore = LogLines().size();

    const Value set = world->CallGlobal(
        "Norvale", "SetSetting", {Value::String("FPERCENTREQUIRESSLEEP"), Value::Float(0.5f)});
    EXPECT_EQ(set.kind, Value::Kind::Bool) << Transcript();
    EXPECT_TRUE(set.b) << Transcript();
    const Value got =
        world->CallGlobal("Norvale", "GetSetting", {Value::String("fPercentRequiresSleep")});
    EXPECT_EQ(got.kind, Value::Kind::Float) << Transcript();
    EXPECT_EQ(Show(got.f), Show(0.5f)) << Transcript();
    // An Int for the Float is converted before the plugin sees it.
    const Value hours = world->CallGlobal("Norvale", "SetSetting",
                                          {Value::String("iMinHoursSleepNeeded"), Value::Int(12)});
    EXPECT_TRUE(hours.b) << Transcript();
    // A key of a line end and an unknown one: refused, each shown so that it prints no line.
    const Value odd =
        world->CallGlobal("Norvale", "SetSetting", {Value::String("bad\nkey"), Value::Float(1.0f)});
    EXPECT_EQ(odd.kind, Value::Kind::Bool) << Transcript();
    EXPECT_FALSE(odd.b) << Transcript();
    // None for a String is "", which no key is.
    const Value none = world->CallGlobal("Norvale", "GetSetting", {Value{}});
    EXPECT_EQ(Show(none.f), Show(-1.0f)) << Transcript();

    for (const std::string line :
         {"native call: Norvale.SetSetting(\"FPERCENTREQUIRESSLEEP\", 0.5)",
          "native result: Norvale.SetSetting(\"FPERCENTREQUIRESSLEEP\", 0.5) = true",
          "native result: Norvale.GetSetting(\"fPercentRequiresSleep\") = 0.5",
          "native call: Norvale.SetSetting(\"iMinHoursSleepNeeded\", 12)",
          "native result: Norvale.SetSetting(\"bad\\x0Akey\", 1) = false",
          "native result: Norvale.GetSetting(\"\") = -1"}) {
        EXPECT_TRUE(Said(line)) << line << "\n" << Transcript();
    }
    EXPECT_EQ(LogLinesSince(linesBefore),
              (std::vector<std::string>{"fPercentRequiresSleep set to 0.5",
                                        "iMinHoursSleepNeeded set to 12",
                                        "SetSetting refused: unknown key \"bad\\x0Akey\""}));
    const std::string file = ReadWhole(kIniPath);
    EXPECT_EQ(FileValue(file, "General", "fPercentRequiresSleep"), std::string("0.5"));
    EXPECT_EQ(FileValue(file, "General", "iMinHoursSleepNeeded"), std::string("12"));
}

// A Norvale.pex whose declarations take or give an Int binds neither: the plugin registered
// Floats.
TEST_F(SettingsWorldTest, declarations_of_other_types_bind_neither_function) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    const std::size_t linesBefore = LogLines().size();
    const Value set = world->CallGlobal("Norvale", "SetSetting",
                                        {Value::String("fPercentRequiresSleep"), Value::Int(0)});
    EXPECT_EQ(set.kind, Value::Kind::None) << Transcript();
    const Value got =
        world->CallGlobal("Norvale", "GetSetting", {Value::String("fPercentRequiresSleep")});
    EXPECT_EQ(got.kind, Value::Kind::None) << Transcript();
    EXPECT_TRUE(Said("script log: Unbound native function Norvale.SetSetting called (its "
                     "compiled parameters (String, Int) are not the registered (String, Float)); "
                     "it returns none"))
        << Transcript();
    EXPECT_TRUE(Said("script log: Unbound native function Norvale.GetSetting called (its "
                     "compiled result (Int) is not the registered (Float)); it returns none"))
        << Transcript();
    EXPECT_EQ(LogLinesSince(linesBefore), std::vector<std::string>{});
    EXPECT_EQ(ReadWhole(kIniPath), kBaseIni);
}

} // namespace
} // namespace norvale_test
