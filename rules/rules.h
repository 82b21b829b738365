// The plugin's rules, each written once: how a gain splits, what a release pays and leaves, the
// release factor of a sleep, the settings' texts and numbers, the co-save load's verdict on one
// record, what a slot means to a player, the held-back total, and the skills' names. Plain
// functions of their arguments, with no Windows, no game, no lock and no log in them, so that the
// plugin, the inspector and a native test build all run the same code.
//
// All arithmetic is single precision, each operation rounded by itself: these files are built
// with -ffp-contract=off everywhere they are built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvale::rules {

// ---------------------------------------------------------------------------------------------
// The buffered skills: indices 6 to 23, slot k holding skill index k + 6.

constexpr std::uint32_t kFirstSkill = 6;
constexpr std::uint32_t kSkillCount = 18;

// Whether `skillIndex` has a slot (6 to 23); the test wraps below 6, as the interception's does.
constexpr bool IsBufferedSkill(std::uint32_t skillIndex) {
    return skillIndex - kFirstSkill < kSkillCount;
}

// The game's internal name of skill index 6 to 23 ("OneHanded", "Marksman", "Speechcraft", ...),
// as the log and the inspector print it; null for any other index.
const char* SkillName(std::uint32_t skillIndex);

// The same skill as the game's menus show it ("One-handed", "Archery", "Speech", ...); null for
// any other index.
const char* SkillMenuName(std::uint32_t skillIndex);

// ---------------------------------------------------------------------------------------------
// A qualifying gain of `points` with the sleep share `share`, into a slot holding `slot`.

struct GainSplit {
    bool heldBack;   // false: the whole gain goes to the game and the slot is left as it was
    float slot;      // the slot after the gain, bit for bit the old one when nothing is held back
    float forwarded; // what the game receives at once
};

// Holds back share x points, deposited as (share x points) + slot, and forwards
// (1 - share) x points. A gain is held back only when the slot can hold it: the share of the gain
// is finite and the slot stays finite after the deposit. Otherwise (a NaN or infinite gain, a
// sum that overflows, a slot already NaN or infinite) the whole gain is forwarded, so that one
// bad value never swallows the skill's later gains.
GainSplit SplitGain(float share, float points, float slot);

// ---------------------------------------------------------------------------------------------
// A release with `factor` from one slot holding `slot`.

struct SlotPayment {
    bool paid;    // false: the game is not called and the slot is left as it was
    float amount; // what the game receives, when paid
    float slot;   // the slot afterwards: lowered by the amount, bit for bit the old one if unpaid
};

// Pays factor x slot when that amount is above zero and finite and the slot stays finite once
// lowered by it. A NaN or infinite slot is never paid; a negative slot is paid only by a
// negative factor.
SlotPayment PayFromSlot(float factor, float slot);

// What the settings give the release factor.
struct SleepSettings {
    bool enableSleepTimeRequirement;
    float minimumSleep;      // days, 0.0 or more
    float interruptedFactor; // 0.0 to 1.0
};

// The release factor of a sleep of `daysSlept` days: 1.0, or with the flag set
// fminf(1.0, daysSlept / minimumSleep); times the interrupted factor when interrupted.
float ReleaseFactor(const SleepSettings& settings, float daysSlept, bool interrupted);

// Whether a release is made with `factor` at all: a NaN or infinite factor (a negative sleep
// against no minimum) pays nothing.
bool IsReleased(float factor);

// ---------------------------------------------------------------------------------------------
// What a slot means to a player.

enum class SlotMeaning {
    Payable,   // zero or above and finite: a release pays it
    Owed,      // below zero: later gains into the skill fill it before anything is held back
    NeverPaid, // NaN or infinite, a fault of the file: gains into the skill go straight to it
};

SlotMeaning MeaningOf(float slot);

// ---------------------------------------------------------------------------------------------
// The held-back experience of the 18 slots as one number.

enum class OwedSlots {
    Added,   // a slot below zero lowers the sum: what the buffer holds on balance
    LeftOut, // only what a sleep can still pay
};

// The 18 slots of `slots` added in double, in slot order, from +0.0: a float sum loses the small
// slots beside a large one. A NaN or infinite slot, which the plugin never pays, is left out.
double SumOfSlots(const float* slots, OwedSlots owed);

// What a script is told is held back: every finite slot, the owed ones too, summed as
// SumOfSlots does and rounded once to single precision; a sum beyond the float range gives the
// largest float of its sign.
float HeldBackTotal(const float* slots);

// ---------------------------------------------------------------------------------------------
// The settings' texts and numbers.

// The buffer the profile read fills: at most 15 characters and the terminating zero.
constexpr std::size_t kSettingsTextSize = 16;
using SettingsText = char[kSettingsTextSize];

// The enable flag: bit 0 of the integer read (2 clears it, 3 sets it).
bool EnableFlagFromInteger(std::uint32_t value);

// The minimum sleep in days: the integer read taken as signed, |hours| / 24 in single precision.
float MinimumSleepFromHours(std::uint32_t value);

// A fraction from its text: fminf(1.0, |strtof(text)|), from at most the first 15 characters
// whether or not the buffer is terminated. No number gives 0.0; NaN and infinity give 1.0.
float FractionFromText(const SettingsText& text);

// The hours that the integer read gives, as a script is told them: the magnitude of the signed
// integer, as a float (2147483648 for the most negative one).
float HoursFromInteger(std::uint32_t value);

// The four keys of section "General".
enum class SettingKey : std::uint8_t {
    EnableSleepTimeRequirement,
    MinHoursSleepNeeded,
    PercentRequiresSleep,
    InteruptedPenaltyPercent,
};

// Whether the texts `a` and `b` are the same, their ASCII letters compared without case.
bool EqualsIgnoringAsciiCase(const char* a, const char* b);

// The key that `name` names, its letters compared without case; false for null, for "" and for
// any other text.
bool FindSettingKey(const char* name, SettingKey* key);
// The key's name as the file spells it ("bEnableSleepTimeRequirement", ...).
const char* SettingKeyName(SettingKey key);

// A new value for one key, given by a script as a Float.
struct SettingChange {
    bool accepted; // false: a value that is not finite, or for an integer key beyond 32 bits
    // What the integer read would give for the written text: the flag 0 or 1, or the hours'
    // magnitude (0x80000000 for -2147483648). Unused for the two fractions.
    std::uint32_t integer;
    float fraction;    // fminf(1.0, |value|), for the two fractions
    SettingsText text; // what the file then holds: "0"/"1", the hours in decimal, "%.9g"
};

// The flag is bit 0 of the value truncated toward zero, the hours the magnitude of the value
// truncated toward zero, a fraction the smaller of 1.0 and the magnitude. The text of a fraction
// has at most 15 characters and reads back (FractionFromText) to the same float.
SettingChange ChangeSetting(SettingKey key, float value);

// A value or a key that a script gave, as a line shows it.
struct ShownValue {
    char text[16];
};
struct ShownKey {
    char text[264]; // 64 bytes of a key, each at most 4 characters, the quotes and "..."
};

// "%.9g", with every NaN shown "nan" and the infinities "inf" and "-inf" whatever the C
// library's own spelling.
ShownValue ShowSettingValue(float value);
// A key as a script gave it: plain printable text without blank, quote or backslash as it
// stands; any other text (empty too) between double quotes, with a quote, a backslash and every
// byte outside printable ASCII as \xHH; "(none)" for null. Only the first 64 bytes are shown,
// followed by "..." when there are more, so that no key can make the line long or write a
// second one.
ShownKey ShowSettingKey(const char* name);

// ---------------------------------------------------------------------------------------------
// The co-save record: one "DATA" record of version 1, the 72-byte image of the 18 slots, in
// the section of the plugin's unique ID, the four characters "Nrvl" with the first in the most
// significant byte.

constexpr std::uint32_t kCosaveUniqueId = 0x4E72766C; // "Nrvl"
constexpr std::uint32_t kRecordType = 0x44415441;     // "DATA"
constexpr std::uint32_t kRecordVersion = 1;
constexpr std::uint32_t kRecordLength = kSkillCount * sizeof(float);
static_assert(kRecordLength == 72);

// One line of the load's log, formatted.
struct LoadLine {
    char text[72];
};

enum class RecordStep {
    Read, // read the record's data; DecideRead then says what the bytes read do
    Skip, // leave the buffer and go on to the next record
    Stop, // leave the buffer and read no further record
};

struct RecordDecision {
    RecordStep step;
    LoadLine line; // the line to log now; empty for Read, whose line depends on the read
};

// The load loop's verdict on a record of `type`, `version` and `length`: another type stops
// ("unhandled type %08X"), another version stops ("version mismatch! read data version is %i,
// expected %i"), another length skips ("empty or invalid data"), and the record as written is
// read.
RecordDecision DecideRecord(std::uint32_t type, std::uint32_t version, std::uint32_t length);

struct ReadOutcome {
    bool replacesBuffer; // only a full 72 bytes replace the 18 slots
    LoadLine line;       // "read data", or "empty or invalid data" for a short read
};

// What a read that returned `bytesRead` of the record's 72 bytes does: a short read (a cut-off
// file, a header of another plugin's record) replaces nothing.
ReadOutcome DecideRead(std::uint32_t bytesRead);

} // namespace norvale::rules
