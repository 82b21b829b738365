// AdvanceSkill_Hooked in the installed plugin: which gains are split and how, which menu queries
// it makes, what reaches the game's own AdvanceSkill, and its one-time interned strings.
#include "support/fixture.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::Call;
using substitute::SkillGain;

const char* const kConsole = "Console";
const char* const kConsoleNative = "Console Native UI Menu";

enum class Menus { None, Console, NativeOnly, Both, NoManager };
enum class Who { Player, Other };

struct InterceptionCase {
    const char* name;
    const char* shareText; // null: no settings file, so the share is 1.0
    float passed;          // what reaches the game's AdvanceSkill
    float held;            // what the slot of the skill holds afterwards
    Who actor;
    u32 skillIndex;
    float points;
    Menus menus;
    u32 arg4;
    u32 arg5;
    bool split;
    std::vector<std::string> queries;
};

const std::vector<std::string> kBothQueries = {kConsole, kConsoleNative};
const std::vector<std::string> kNoQueries = {};

const InterceptionCase kCases[] = {
    {"share 1.0 holds back everything", nullptr, 0.0f, 8.0f, Who::Player, 6, 8.0f, Menus::None, 0,
     0, true, kBothQueries},
    {"share 0.25 on 8 points", "0.25", 6.0f, 2.0f, Who::Player, 10, 8.0f, Menus::None, 0, 0, true,
     kBothQueries},
    {"share 0.0 passes everything", "0.0", 8.0f, 0.0f, Who::Player, 23, 8.0f, Menus::None, 0, 0,
     true, kBothQueries},
    // (1 - 0.3) x 7 rounds to 0x409CCCCD, 7 - 0.3 x 7 to 0x409CCCCC: the passed part is computed
    // from the share, not as the points less the deposit.
    {"share 0.3 on 7 points", "0.3", FromBits(0x409CCCCD), FromBits(0x40066667), Who::Player, 15,
     7.0f, Menus::None, 0, 0, true, kBothQueries},
    {"negative points", "0.25", -6.0f, -2.0f, Who::Player, 12, -8.0f, Menus::None, 0, 0, true,
     kBothQueries},
    {"arguments four and five", "0.25", 6.0f, 2.0f, Who::Player, 10, 8.0f, Menus::None, 0xFFFFFFFF,
     0x80000001, true, kBothQueries},

    {"another actor", "0.25", 8.0f, 0.0f, Who::Other, 10, 8.0f, Menus::None, 0x80000001, 0xFFFFFFFF,
     false, kNoQueries},
    {"skill index 5", "0.25", 8.0f, 0.0f, Who::Player, 5, 8.0f, Menus::None, 0, 0, false,
     kNoQueries},
    {"skill index 24", "0.25", 8.0f, 0.0f, Who::Player, 24, 8.0f, Menus::None, 0, 0, false,
     kNoQueries},
    {"skill index 0", "0.25", 8.0f, 0.0f, Who::Player, 0, 8.0f, Menus::None, 0, 0, false,
     kNoQueries},
    {"skill index far above", "0.25", 8.0f, 0.0f, Who::Player, 0xFFFFFFFF, 8.0f, Menus::None, 7, 9,
     false, kNoQueries},

    {"console open",
     "0.25",
     8.0f,
     0.0f,
     Who::Player,
     10,
     8.0f,
     Menus::Console,
     0,
     0,
     false,
     {kConsole}},
    {"both console menus open",
     "0.25",
     8.0f,
     0.0f,
     Who::Player,
     10,
     8.0f,
     Menus::Both,
     0,
     0,
     false,
     {kConsole}},
    {"only the native console open", "0.25", 8.0f, 0.0f, Who::Player, 10, 8.0f, Menus::NativeOnly,
     0xFFFFFFFF, 0x80000001, false, kBothQueries},
    {"no menu manager", "0.25", 8.0f, 0.0f, Who::Player, 10, 8.0f, Menus::NoManager, 0xFFFFFFFF,
     0x80000001, false, kNoQueries},
    {"other actor without menu manager", "0.25", 8.0f, 0.0f, Who::Other, 10, 8.0f, Menus::NoManager,
     0, 0, false, kNoQueries},
};

std::string Hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

std::vector<std::string> QueryNames(const std::vector<Call>& calls) {
    std::vector<std::string> names;
    for (const Call& c : calls) {
        names.push_back(c.texts.empty() ? "(no name)" : c.texts[0]);
    }
    return names;
}

std::string Join(const std::vector<std::string>& names) {
    std::string out = "[";
    for (const std::string& n : names) {
        out += (out.size() > 1 ? ", \"" : "\"") + n + "\"";
    }
    return out + "]";
}

long long EndLines(const std::vector<std::string>& lines) {
    return Count(lines, "AdvanceSkill_Hooked end");
}

// The menu manager pointer's location on runtime 1.5.50, the one the substitute host reports
// unless told.
void* MenuManagerNow() {
    return *reinterpret_cast<void**>(substitute::Substitute::GameBase() + 0x1EE5B20);
}

class InterceptionTest : public PluginTest {
  protected:
    void Begin(const char* shareText) {
        std::filesystem::remove("Data/SKSE/Plugins/Norvale.ini");
        if (shareText != nullptr) {
            WriteIni(std::string("[General]\r\nfPercentRequiresSleep=") + shareText + "\r\n");
        }
        StartPlaying();
    }

    void SetMenus(Menus menus) {
        host.SetMenuManagerPresent(menus != Menus::NoManager);
        host.SetMenuOpen(kConsole, menus == Menus::Console || menus == Menus::Both);
        host.SetMenuOpen(kConsoleNative, menus == Menus::NativeOnly || menus == Menus::Both);
    }

    Buffer SavedSlots() { return SavedBuffer(); }
};

TEST_F(InterceptionTest, each_gain_is_split_or_passed_whole_as_its_case_says) {
    for (const InterceptionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Begin(c.shareText));
        SetMenus(c.menus);
        void* const manager = MenuManagerNow();
        norvale::Actor* const actor = c.actor == Who::Player ? host.Player() : host.OtherActor();

        // The end line must come after the game's call, not before it.
        long long endLinesDuringGame = -1;
        host.SetOnGain([&](const void*, u32, float) { endLinesDuringGame = EndLines(LogLines()); });
        const long long endLinesBefore = EndLines(LogLines());
        host.ClearCalls();
        host.GainSkill(actor, c.skillIndex, c.points, c.arg4, c.arg5);
        host.SetOnGain(nullptr);
        const std::vector<Call> queries = host.Calls("IsMenuOpen");
        EXPECT_EQ(endLinesDuringGame, endLinesBefore);
        EXPECT_EQ(EndLines(LogLines()), endLinesBefore + 1);

        const std::vector<SkillGain> gains = host.Gains();
        ASSERT_EQ(gains.size(), 1u) << "one call of the game's AdvanceSkill per gain";
        EXPECT_EQ(gains[0].actor, actor);
        EXPECT_EQ(gains[0].skillIndex, c.skillIndex);
        EXPECT_EQ(Show(gains[0].points), Show(c.passed)) << "points reaching the game";
        EXPECT_EQ(Hex(gains[0].arg4), Hex(c.arg4));
        EXPECT_EQ(Hex(gains[0].arg5), Hex(c.arg5));

        EXPECT_EQ(Join(QueryNames(queries)), Join(c.queries));
        for (const Call& q : queries) {
            EXPECT_EQ(q.args.at(0), reinterpret_cast<norvale::u64>(manager));
        }

        const Buffer slots = SavedSlots();
        for (u32 k = 0; k < slots.size(); ++k) {
            const bool mine = c.split && k + 6 == c.skillIndex;
            SCOPED_TRACE("slot of skill index " + std::to_string(k + 6));
            EXPECT_EQ(Show(slots[k]), Show(mine ? c.held : 0.0f));
        }
        host.UnloadPlugin();
    }
}

// Two gains into one slot add up there: a deposit adds to the slot rather than replacing it.
TEST_F(InterceptionTest, gains_into_one_skill_add_up_in_its_slot) {
    ASSERT_NO_FATAL_FAILURE(Begin("0.5"));
    host.GainSkill(host.Player(), 9, 3.0f);
    host.GainSkill(host.Player(), 9, -1.0f);
    host.GainSkill(host.Player(), 9, 0.25f);
    EXPECT_EQ(Show(SavedSlots()[3]), Show(1.125f)) << "1.5 - 0.5 + 0.125";
}

struct FirstCallCase {
    const char* name;
    Who actor;
    u32 skillIndex;
    Menus menus;
};

const FirstCallCase kFirstCalls[] = {
    {"another actor", Who::Other, 10, Menus::None},
    {"skill index 0", Who::Player, 0, Menus::None},
    {"no menu manager", Who::Player, 10, Menus::NoManager},
    {"console open", Who::Player, 10, Menus::Console},
    {"a qualifying gain", Who::Player, 10, Menus::None},
};

TEST_F(InterceptionTest,
       the_first_call_interns_both_menu_names_whatever_its_gain_and_later_calls_none) {
    for (const FirstCallCase& c : kFirstCalls) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Begin("0.25"));
        // Before a gain only the registration has made strings: the four empty ones of each of
        // its five native-function objects.
        EXPECT_EQ(Join(QueryNames(host.Calls("GameString"))),
                  Join(std::vector<std::string>(20, "")))
            << "nothing but the registration's strings before a gain";
        host.ClearCalls();
        SetMenus(c.menus);
        host.GainSkill(c.actor == Who::Player ? host.Player() : host.OtherActor(), c.skillIndex,
                       8.0f);
        const std::vector<Call> built = host.Calls("GameString");
        EXPECT_EQ(Join(QueryNames(built)), Join({kConsole, kConsoleNative}));

        // Later calls reuse the handles: no new string, and the queries name the same menus.
        SetMenus(Menus::None);
        host.ClearCalls();
        host.GainSkill(host.Player(), 11, 8.0f);
        host.GainSkill(host.OtherActor(), 11, 8.0f);
        EXPECT_TRUE(host.Calls("GameString").empty());
        EXPECT_EQ(Join(QueryNames(host.Calls("IsMenuOpen"))), Join(kBothQueries));
        EXPECT_EQ(Show(SavedSlots()[5]), Show(2.0f)) << "a quarter of the second gain held back";
        host.UnloadPlugin();
    }
}

// The menu manager's pointer is read at every call: one that appears or goes away later counts.
TEST_F(InterceptionTest, a_menu_manager_that_comes_and_goes_is_seen_at_each_call) {
    ASSERT_NO_FATAL_FAILURE(Begin("0.5"));
    SetMenus(Menus::NoManager);
    host.GainSkill(host.Player(), 10, 2.0f);
    SetMenus(Menus::None);
    host.GainSkill(host.Player(), 10, 2.0f);
    SetMenus(Menus::NoManager);
    host.GainSkill(host.Player(), 10, 2.0f);
    const std::vector<SkillGain> gains = host.Gains();
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_EQ(Show(gains[0].points), Show(2.0f));
    EXPECT_EQ(Show(gains[1].points), Show(1.0f));
    EXPECT_EQ(Show(gains[2].points), Show(2.0f));
    EXPECT_EQ(Show(SavedSlots()[4]), Show(1.0f));
}

// Gains that the slot of their skill cannot hold finitely: the whole gain reaches the game, as
// if the plugin were not there, and the slot keeps its bits. The last rows hold back as always.
struct UnholdableCase {
    const char* name;
    const char* shareText; // null: no settings file, so the share is 1.0
    float before;          // the slot of skill index 14, as a loaded save left it
    float points;
    float passed;
    float after;
};

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kNaNPayload = FromBits(0xFFC00123);
constexpr float kMax = std::numeric_limits<float>::max();

const UnholdableCase kUnholdable[] = {
    {"a NaN gain", nullptr, 0.0f, kNaN, kNaN, 0.0f},
    {"a NaN gain at share 0.25", "0.25", 5.0f, kNaN, kNaN, 5.0f},
    {"an infinite gain", "0.25", 5.0f, kInf, kInf, 5.0f},
    {"a gain of minus infinity", "0.25", -5.0f, -kInf, -kInf, -5.0f},
    {"a half share that overflows the slot", "0.5", 3e38f, kMax, kMax, 3e38f},
    {"a gain that overflows the slot", nullptr, 3e38f, 3e38f, 3e38f, 3e38f},
    {"a negative gain that overflows the slot", nullptr, -3e38f, -3e38f, -3e38f, -3e38f},
    {"a gain into an infinite slot", "0.25", kInf, 8.0f, 8.0f, kInf},
    {"a gain into a slot of minus infinity", "0.25", -kInf, -8.0f, -8.0f, -kInf},
    {"a gain into a NaN slot keeps its payload", "0.25", kNaNPayload, 8.0f, 8.0f, kNaNPayload},
    {"a gain of nothing into a NaN slot", "0.0", kNaN, 8.0f, 8.0f, kNaN},
    // Finite throughout: held back as ever, the point lost to rounding and all.
    {"a gain into the largest slot that rounds away", nullptr, kMax, 1.0f, 0.0f, kMax},
    {"a gain that brings a huge slot back", nullptr, 3e38f, -3e38f, -0.0f, 0.0f},
    {"share 0.25 on 8 points into 5", "0.25", 5.0f, 8.0f, 6.0f, 7.0f},
};

TEST_F(InterceptionTest, a_gain_its_slot_cannot_hold_finitely_reaches_the_game_whole) {
    for (const UnholdableCase& c : kUnholdable) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Begin(c.shareText));
        Buffer before{};
        before[14 - 6] = c.before;
        before[15 - 6] = 2.5f; // a neighbour, which no gain of skill 14 touches
        RestoreBuffer(before);
        host.GainSkill(host.Player(), 14, c.points, 3, 4);

        const std::vector<SkillGain> gains = host.Gains();
        ASSERT_EQ(gains.size(), 1u) << "one call of the game's AdvanceSkill per gain";
        EXPECT_EQ(gains[0].skillIndex, 14u);
        EXPECT_EQ(Show(gains[0].points), Show(c.passed)) << "points reaching the game";
        EXPECT_EQ(Hex(gains[0].arg4), Hex(3));
        EXPECT_EQ(Hex(gains[0].arg5), Hex(4));
        const Buffer after = SavedSlots();
        EXPECT_EQ(Show(after[14 - 6]), Show(c.after)) << "the slot of skill index 14";
        EXPECT_EQ(Show(after[15 - 6]), Show(2.5f)) << "the slot of skill index 15";
        host.UnloadPlugin();
    }
}

} // namespace
} // namespace norvale_test
