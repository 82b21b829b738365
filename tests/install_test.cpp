// Messaging_Callback and the install it makes: the log it writes per message, the letter-case
// match of "Norvale.esp", the patched entry and its protection, the moment right after the
// patch, and the install's failures. And what the game makes of the mod's installed files at
// its start: the list each game plugin goes to, and the OnInit its quest's script gets.
#include "support/fixture.h"
#include "support/mod_game.h"
#include "support/runtimes.h"

#include "substitute/world/world.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace norvale_test {
namespace {

using norvale_test::InstallMod;

using norvale::u32;
using norvale::u64;
using substitute::SkillGain;
using substitute::Substitute;

const std::vector<std::string> kOtherMessage = {"Messaging_Callback begin",
                                                "Messaging_Callback end"};
const std::vector<std::string> kInstalled = {"Messaging_Callback begin", "kMessage_DataLoaded",
                                             "Messaging_Callback end"};
const std::vector<std::string> kNotEnabled = {"Messaging_Callback begin", "kMessage_DataLoaded",
                                              "game plugin not enabled", "Messaging_Callback end"};

std::vector<std::string> DataLoadedWith(const char* line) {
    return {"Messaging_Callback begin", "kMessage_DataLoaded", line, "Messaging_Callback end"};
}

DWORD ProtectionOf(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) != sizeof info) {
        ADD_FAILURE() << "VirtualQuery failed, error " << GetLastError();
        return 0;
    }
    return info.Protect;
}

BOOL WINAPI FailingVirtualProtect(LPVOID, SIZE_T, DWORD, PDWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

class InstallTest : public PluginTest {
  protected:
    bool EntryIsInPlugin() {
        const auto* base = static_cast<const unsigned char*>(host.PluginModule());
        if (base == nullptr) {
            return false;
        }
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        const auto* entry = static_cast<const unsigned char*>(AdvanceSkillEntry());
        return entry >= base && entry < base + nt->OptionalHeader.SizeOfImage;
    }

    // Sends one message and returns the log lines it wrote.
    std::vector<std::string> Send(u32 type) {
        const std::size_t before = LogLines().size();
        host.SendHostMessage(type);
        return LogLinesSince(before);
    }

    // The points that reach the game's own AdvanceSkill for one player gain of 8.0 at skill 10.
    std::vector<float> PassedOfOneGain() {
        host.ClearGains();
        host.GainSkill(host.Player(), 10, 8.0f);
        std::vector<float> passed;
        for (const SkillGain& g : host.Gains()) {
            passed.push_back(g.points);
        }
        return passed;
    }

    std::vector<std::string> PaidByFlush() {
        host.ClearGains();
        host.Flush(0.0f, false);
        std::vector<std::string> paid;
        for (const SkillGain& g : host.Gains()) {
            paid.push_back(std::to_string(g.skillIndex) + ":" + Show(g.points));
        }
        return paid;
    }
};

struct MessageCase {
    const char* name;
    u32 type;
    std::vector<std::string> plugins;
    bool installs;
};

const MessageCase kMessages[] = {
    {"message type 0", 0, {"Norvale.esp"}, false},
    {"message type 7", 7, {"Norvale.esp"}, false},
    {"message type 9", 9, {"Norvale.esp"}, false},
    {"Norvale.esp", substitute::kDataLoadedMessage, {"Norvale.esp"}, true},
    {"NORVALE.ESP", substitute::kDataLoadedMessage, {"NORVALE.ESP"}, true},
    {"norvale.esp", substitute::kDataLoadedMessage, {"norvale.esp"}, true},
    {"found at a later index",
     substitute::kDataLoadedMessage,
     {"Skyrim.esm", "Update.esm", "Norvale.esm", "Other.esp", "nOrVaLe.EsP"},
     true},
    {"Norvale.esm", substitute::kDataLoadedMessage, {"Norvale.esm"}, false},
    {"trailing blank", substitute::kDataLoadedMessage, {"Norvale.esp "}, false},
    {"leading blank", substitute::kDataLoadedMessage, {" Norvale.esp"}, false},
    {"a prefix of the name", substitute::kDataLoadedMessage, {"Norvale.es"}, false},
    {"the name and more", substitute::kDataLoadedMessage, {"Norvale.espx"}, false},
    // 0x0E (octal 016) differs from '.' only in bit 5, the bit that letter case flips.
    {"a non-letter one case bit away", substitute::kDataLoadedMessage, {"Norvale\016esp"}, false},
    {"empty list", substitute::kDataLoadedMessage, {}, false},
};

TEST_F(InstallTest, each_message_writes_its_log_shape_and_installs_only_for_Norvale_esp) {
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins(c.plugins);
        ASSERT_EQ(AdvanceSkillEntry(), GameAdvanceSkillEntry())
            << "the game's own AdvanceSkill before any message";
        const DWORD protection = ProtectionOf(host.AdvanceSkillSlot());
        EXPECT_EQ(protection, static_cast<DWORD>(PAGE_READONLY));

        if (c.type != substitute::kDataLoadedMessage) {
            EXPECT_EQ(Send(c.type), kOtherMessage);
        } else {
            EXPECT_EQ(Send(c.type), c.installs ? kInstalled : kNotEnabled);
        }
        EXPECT_EQ(ProtectionOf(host.AdvanceSkillSlot()), protection) << "protection put back";
        if (c.installs) {
            EXPECT_NE(AdvanceSkillEntry(), GameAdvanceSkillEntry());
            EXPECT_TRUE(EntryIsInPlugin()) << "the entry points outside Norvale.dll";
        } else {
            EXPECT_EQ(AdvanceSkillEntry(), GameAdvanceSkillEntry());
        }
        // With the default share of 1.0 an installed interception holds back the whole gain.
        EXPECT_EQ(PassedOfOneGain(), std::vector<float>{c.installs ? 0.0f : 8.0f});
        host.UnloadPlugin();
    }
}

TEST_F(InstallTest, a_light_flagged_Norvale_esp_is_found_in_the_games_list_of_light_plugins) {
    struct Row {
        const char* name;
        std::vector<std::string> full;
        std::vector<std::string> light;
        bool installs;
    };
    const Row rows[] = {
        {"in the light list alone", {"Skyrim.esm", "Update.esm"}, {"Norvale.esp"}, true},
        {"in the light list at a later index, another letter case",
         {"Skyrim.esm"},
         {"ccBGSSSE001-Fish.esm", "Other.esp", "NORVALE.esp"},
         true},
        {"in the light list while the full list is empty", {}, {"norvale.esp"}, true},
        {"in both lists", {"Norvale.esp"}, {"Norvale.esp"}, true},
        {"only other light plugins", {"Norvale.esm"}, {"Other.esp", "Norvale.espx"}, false},
        {"a near name in the light list", {}, {"Norvale.es", " Norvale.esp"}, false},
        {"both lists empty", {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins(row.full);
        host.SetLightPlugins(row.light);

        EXPECT_EQ(Send(substitute::kDataLoadedMessage), row.installs ? kInstalled : kNotEnabled);
        EXPECT_EQ(AdvanceSkillEntry() != GameAdvanceSkillEntry(), row.installs);
        EXPECT_EQ(PassedOfOneGain(), std::vector<float>{row.installs ? 0.0f : 8.0f});
        host.UnloadPlugin();
    }
}

// ---- the VR edition's one list
// 1.4.15's data handler, at the location the game keeps at base+0x1F82AD8, holds one list: a u32
// count at 0xD70, 4 bytes of padding, and up to 255 record pointers inline from 0xD78, each
// record with its file name at 0x58. Its 0xD88 is the third slot, where the flat game's light
// list begins.
constexpr u32 kVrRuntime = 0x010400F1;
constexpr std::uintptr_t kVrDataHandlerLocation = 0x1F82AD8;
constexpr std::size_t kVrCount = 0xD70;
constexpr std::size_t kVrSlots = 0xD78;
constexpr std::size_t kRecordName = 0x58;

unsigned char* VrDataHandler() {
    unsigned char* handler = nullptr;
    std::memcpy(&handler,
                reinterpret_cast<const void*>(Substitute::GameBase() + kVrDataHandlerLocation),
                sizeof handler);
    return handler;
}

template <class T> T At(const unsigned char* bytes, std::size_t position) {
    T value{};
    std::memcpy(&value, bytes + position, sizeof value);
    return value;
}

template <class T> void Put(unsigned char* bytes, std::size_t position, T value) {
    std::memcpy(bytes + position, &value, sizeof value);
}

// "Plugin000.esp" ... : `count` names, with `norvale` put at index `at` when given.
std::vector<std::string> NumberedPlugins(std::size_t count, const char* norvale = nullptr,
                                         std::size_t at = 0) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Plugin%03zu.esp", i);
        names.emplace_back(name);
    }
    if (norvale != nullptr) {
        names[at] = norvale;
    }
    return names;
}

TEST_F(InstallTest, on_the_vr_edition_Norvale_esp_is_found_in_its_one_list_of_a_fixed_form) {
    struct Row {
        const char* name;
        std::vector<std::string> plugins;
        bool installs;
    };
    const Row rows[] = {
        {"first", {"Norvale.esp", "Skyrim.esm", "Update.esm"}, true},
        {"last, another letter case",
         {"Skyrim.esm", "Update.esm", "Other.esp", "NORVALE.ESP"},
         true},
        {"alone", {"norvale.esp"}, true},
        {"missing", {"Skyrim.esm", "Update.esm", "Norvale.esm", "Norvale.espx"}, false},
        {"an empty list", {}, false},
        {"255 entries, Norvale.esp the first", NumberedPlugins(255, "Norvale.esp", 0), true},
        {"255 entries, Norvale.esp the last", NumberedPlugins(255, "Norvale.esp", 254), true},
        {"255 entries, Norvale.esp in the middle", NumberedPlugins(255, "Norvale.esp", 127), true},
        {"255 entries without Norvale.esp", NumberedPlugins(255), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.Config().runtimeVersion = kVrRuntime;
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins(row.plugins);

        // The game's list, read at its own positions: the count, the padding, the names.
        const unsigned char* handler = VrDataHandler();
        ASSERT_NE(handler, nullptr);
        ASSERT_EQ(At<u32>(handler, kVrCount), row.plugins.size());
        EXPECT_EQ(At<u32>(handler, kVrCount + 4), 0u) << "padding";
        for (std::size_t i = 0; i < row.plugins.size(); ++i) {
            const auto* record = At<const char*>(handler, kVrSlots + 8 * i);
            ASSERT_NE(record, nullptr) << "slot " << i;
            ASSERT_STREQ(record + kRecordName, row.plugins[i].c_str()) << "slot " << i;
        }

        EXPECT_EQ(Send(substitute::kDataLoadedMessage), row.installs ? kInstalled : kNotEnabled);
        EXPECT_EQ(AdvanceSkillEntry() != GameAdvanceSkillEntry(), row.installs);
        EXPECT_EQ(PassedOfOneGain(), std::vector<float>{row.installs ? 0.0f : 8.0f});
        host.UnloadPlugin();
    }
}

// Lists laid out by hand where the substitute game's own would not go: a Norvale.esp record past
// the count, where a plugin reading the flat game's light list, or past the count, would find it.
TEST_F(InstallTest, on_the_vr_edition_nothing_past_the_lists_count_is_read_as_a_plugin) {
    // A record named Norvale.esp whose first 8 bytes point at itself: read as the flat game's
    // light list (its array at 0xD88, its u32 count at 0xD98), the array's first entry is this
    // record.
    std::vector<unsigned char> norvale(kRecordName + 16, 0);
    std::memcpy(norvale.data() + kRecordName, "Norvale.esp", 12);
    Put<const void*>(norvale.data(), 0, norvale.data());
    std::vector<unsigned char> other(kRecordName + 16, 0);
    std::memcpy(other.data() + kRecordName, "Skyrim.esm", 11);

    struct Row {
        const char* name;
        u32 count;
        std::size_t norvaleSlot;
        bool installs;
    };
    const Row rows[] = {
        // 0xD88 is slot 2; slot 4 is 0xD98, holding 1 as a flat light list's count would.
        {"slot 2 (0xD88) past a count of 2", 2, 2, false},
        {"slot 2 (0xD88) within a count of 3", 3, 2, true},
        {"slot 255, past the last of the 255 slots, with a count of 256", 256, 255, false},
        {"slot 254, the last slot, with a count of 256", 256, 254, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.Config().runtimeVersion = kVrRuntime;
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        unsigned char* handler = VrDataHandler();
        ASSERT_NE(handler, nullptr);
        for (std::size_t slot = 0; slot <= 255; ++slot) {
            Put<const void*>(handler, kVrSlots + 8 * slot, other.data());
        }
        Put<u32>(handler, kVrCount, row.count);
        Put<const void*>(handler, kVrSlots + 8 * row.norvaleSlot, norvale.data());
        if (row.norvaleSlot == 2) {
            Put<u64>(handler, 0xD98, 1);
        }

        EXPECT_EQ(Send(substitute::kDataLoadedMessage), row.installs ? kInstalled : kNotEnabled);
        EXPECT_EQ(AdvanceSkillEntry() != GameAdvanceSkillEntry(), row.installs);
        host.UnloadPlugin();
    }
}

// AdvanceSkill is entry 249 of the actors' class table on the VR edition, 247 on the flat game:
// the install replaces the runtime's own and leaves the other, which is another function there.
TEST_F(InstallTest, the_install_replaces_the_runtimes_advance_skill_entry_and_no_other) {
    for (const ServedRuntime& runtime : kServedRuntimes) {
        SCOPED_TRACE(runtime.name);
        host.Config().runtimeVersion = runtime.version;
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins({"Norvale.esp"});
        void* const* table = host.Player()->table;
        const std::size_t other = runtime.advanceSkill == 249 ? 247 : 249;
        void* const game = table[runtime.advanceSkill];
        void* const neighbour = table[other];
        ASSERT_EQ(game, GameAdvanceSkillEntry()) << "the game's AdvanceSkill before any message";

        EXPECT_EQ(Send(substitute::kDataLoadedMessage), kInstalled);
        EXPECT_NE(table[runtime.advanceSkill], game) << "entry " << runtime.advanceSkill;
        EXPECT_TRUE(EntryIsInPlugin());
        EXPECT_EQ(table[other], neighbour) << "entry " << other;
        EXPECT_EQ(PassedOfOneGain(), std::vector<float>{0.0f});
        host.UnloadPlugin();
    }
}

TEST_F(InstallTest, a_second_data_loaded_message_leaves_the_install_alone) {
    WriteIni("[General]\r\nfPercentRequiresSleep=0.5\r\n");
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    host.SetLoadedPlugins({"Norvale.esp"});
    EXPECT_EQ(Send(substitute::kDataLoadedMessage), kInstalled);
    void* const installed = AdvanceSkillEntry();
    ASSERT_TRUE(EntryIsInPlugin());

    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(Send(substitute::kDataLoadedMessage),
                  DataLoadedWith("interception already installed"));
        EXPECT_EQ(AdvanceSkillEntry(), installed);
        EXPECT_EQ(ProtectionOf(host.AdvanceSkillSlot()), static_cast<DWORD>(PAGE_READONLY));
    }
    // Split once, not twice, and the game receives each gain exactly once.
    EXPECT_EQ(PassedOfOneGain(), std::vector<float>{4.0f});
    ASSERT_TRUE(host.RegisterPapyrus());
    EXPECT_EQ(PaidByFlush(), std::vector<std::string>{"10:" + Show(4.0f)})
        << "the release pays through the game's own AdvanceSkill";
}

// ---- the moment right after the store
// From the store of the patch on, the game may call the interception on another thread, and the
// interception forwards through the saved entry: the plugin must have saved it before the store.
// The window is one instruction, so the test stops the plugin there. Its VirtualProtect answers
// the plugin's request to make the entry writable but leaves the page read-only, so the store
// faults; the handler makes the page writable and steps over the store alone, and at that moment
// a second thread makes a gain, as the game may.

constexpr DWORD kTrapFlag = 0x100;

struct StoreWatch {
    Substitute* host = nullptr;
    void* const* entry = nullptr;
    DWORD installThread = 0;
    DWORD gainThread = 0;
    std::atomic<int> faults{0};  // the plugin's stores into the read-only entry
    std::atomic<int> stepped{0}; // the stores stepped over, each followed by a gain
    void* atStop = nullptr;      // the entry right after the store
    std::atomic<bool> gainFaulted{false};
    std::atomic<bool> gainDone{false};
};
StoreWatch gWatch;

bool Covers(const void* address, SIZE_T size, const void* target) {
    const auto* start = static_cast<const unsigned char*>(address);
    const auto* at = static_cast<const unsigned char*>(target);
    return at >= start && at < start + size;
}

BOOL WINAPI LeaveEntryReadOnly(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    const DWORD writable =
        PAGE_READWRITE | PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_WRITECOPY;
    if (Covers(address, size, gWatch.entry) && (protection & writable) != 0) {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(address, &info, sizeof info);
        *previous = info.Protect; // as if changed, but the page stays as it was
        return TRUE;
    }
    return VirtualProtect(address, size, protection, previous);
}

// Where the gain thread goes when its gain calls through a null entry: it ends there, and the
// test reports what it saw.
[[noreturn]] void AbandonGain() {
    gWatch.gainFaulted = true;
    ExitThread(1);
}

DWORD WINAPI GainAtTheStop(LPVOID) {
    gWatch.gainThread = GetCurrentThreadId();
    gWatch.host->GainSkill(gWatch.host->Player(), 10, 8.0f);
    gWatch.gainDone = true;
    return 0;
}

LONG CALLBACK StepOverTheStore(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    CONTEXT& context = *pointers->ContextRecord;
    const DWORD thread = GetCurrentThreadId();
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && thread == gWatch.installThread &&
        record.NumberParameters >= 2 && record.ExceptionInformation[0] == 1 &&
        Covers(gWatch.entry, sizeof(void*),
               reinterpret_cast<void*>(record.ExceptionInformation[1]))) {
        ++gWatch.faults;
        DWORD previous = 0;
        VirtualProtect(const_cast<void**>(gWatch.entry), sizeof(void*), PAGE_READWRITE, &previous);
        context.EFlags |= kTrapFlag;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && thread == gWatch.installThread &&
        gWatch.faults > gWatch.stepped) {
        context.EFlags &= ~kTrapFlag;
        ++gWatch.stepped;
        gWatch.atStop = *gWatch.entry;
        HANDLE gain = CreateThread(nullptr, 0, GainAtTheStop, nullptr, 0, nullptr);
        if (gain != nullptr) {
            WaitForSingleObject(gain, 10000);
            CloseHandle(gain);
        }
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && thread == gWatch.gainThread) {
        // A call through a null entry: the return address is on the stack as at a function's
        // start, so the thread can be sent to AbandonGain.
        context.Rip = reinterpret_cast<DWORD64>(&AbandonGain);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST_F(InstallTest, a_gain_right_after_the_patch_store_reaches_the_games_advance_skill) {
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    host.SetLoadedPlugins({"Norvale.esp"});
    gWatch.host = &host;
    gWatch.entry = host.AdvanceSkillSlot();
    gWatch.installThread = GetCurrentThreadId();
    ASSERT_TRUE(
        host.ReplacePluginImport("VirtualProtect", reinterpret_cast<void*>(&LeaveEntryReadOnly)));
    void* const handler = AddVectoredExceptionHandler(1, StepOverTheStore);
    ASSERT_NE(handler, nullptr);
    host.DataLoaded();
    RemoveVectoredExceptionHandler(handler);

    ASSERT_EQ(gWatch.faults.load(), 1) << "the plugin's store into the read-only entry";
    ASSERT_EQ(gWatch.stepped.load(), 1) << "the store stepped over, then a gain";
    EXPECT_NE(gWatch.atStop, GameAdvanceSkillEntry()) << "the store had replaced the entry";
    EXPECT_EQ(gWatch.atStop, AdvanceSkillEntry()) << "and nothing else was stored after it";
    EXPECT_FALSE(gWatch.gainFaulted.load())
        << "the gain right after the store called through a null saved AdvanceSkill";
    EXPECT_TRUE(gWatch.gainDone.load());
    const std::vector<SkillGain> gains = host.Gains();
    ASSERT_EQ(gains.size(), 1u) << "the gain made at the stop reaches the game's AdvanceSkill";
    EXPECT_EQ(gains[0].actor, host.Player());
    EXPECT_EQ(gains[0].skillIndex, 10u);
    EXPECT_EQ(Show(gains[0].points), Show(0.0f)) << "share 1.0: all of it held back";
    EXPECT_EQ(ProtectionOf(host.AdvanceSkillSlot()), static_cast<DWORD>(PAGE_READONLY));
    ASSERT_TRUE(host.RegisterPapyrus());
    EXPECT_EQ(PaidByFlush(), std::vector<std::string>{"10:" + Show(8.0f)});
}

struct FailureCase {
    const char* name;
    std::function<void(Substitute&)> fail;
    std::function<void(Substitute&)> mend;
    const char* line;
};

const FailureCase kFailures[] = {
    {"the entry cannot be made writable",
     [](Substitute& h) {
         ASSERT_TRUE(h.ReplacePluginImport("VirtualProtect",
                                           reinterpret_cast<void*>(&FailingVirtualProtect)));
     },
     [](Substitute& h) {
         ASSERT_TRUE(
             h.ReplacePluginImport("VirtualProtect", reinterpret_cast<void*>(&VirtualProtect)));
     },
     "couldn't make the AdvanceSkill entry writable, interception not installed"},
    {"no data handler", [](Substitute& h) { h.SetDataHandlerPresent(false); },
     [](Substitute& h) { h.SetDataHandlerPresent(true); },
     "data handler not found, interception not installed"},
    {"no player character", [](Substitute& h) { h.SetPlayerPresent(false); },
     [](Substitute& h) { h.SetPlayerPresent(true); },
     "player character not found, interception not installed"},
};

TEST_F(InstallTest, a_failed_install_changes_nothing_and_a_later_message_installs) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins({"Norvale.esp"});
        ASSERT_TRUE(host.RegisterPapyrus());
        ASSERT_NO_FATAL_FAILURE(c.fail(host));

        EXPECT_EQ(Send(substitute::kDataLoadedMessage), DataLoadedWith(c.line));
        ASSERT_NO_FATAL_FAILURE(c.mend(host));
        EXPECT_EQ(AdvanceSkillEntry(), GameAdvanceSkillEntry());
        EXPECT_EQ(ProtectionOf(host.AdvanceSkillSlot()), static_cast<DWORD>(PAGE_READONLY));
        EXPECT_EQ(PassedOfOneGain(), std::vector<float>{8.0f}) << "gains pass whole";
        RestoreBuffer(Buffer{2.0f}); // skill index 6
        EXPECT_EQ(PaidByFlush(), std::vector<std::string>{}) << "no saved AdvanceSkill to pay";

        EXPECT_EQ(Send(substitute::kDataLoadedMessage), kInstalled);
        EXPECT_TRUE(EntryIsInPlugin());
        EXPECT_EQ(ProtectionOf(host.AdvanceSkillSlot()), static_cast<DWORD>(PAGE_READONLY));
        EXPECT_EQ(PassedOfOneGain(), std::vector<float>{0.0f});
        EXPECT_EQ(PaidByFlush(), (std::vector<std::string>{"6:" + Show(2.0f), "10:" + Show(8.0f)}));
        host.UnloadPlugin();
    }
}

// The patch's steps as the plugin's own VirtualProtect calls see them: what the entry held at
// each call and what protection was asked for. The call numbered `failAt` (from 1) fails.
struct ProtectCall {
    const void* address;
    SIZE_T size;
    DWORD protection;
    void* entryHeld;
};
std::vector<ProtectCall> gProtectCalls;
void* const* gWatchedEntry = nullptr;
int gFailAt = 0;

BOOL WINAPI RecordingVirtualProtect(LPVOID address, SIZE_T size, DWORD protection,
                                    PDWORD previous) {
    gProtectCalls.push_back({address, size, protection, *gWatchedEntry});
    if (static_cast<int>(gProtectCalls.size()) == gFailAt) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return VirtualProtect(address, size, protection, previous);
}

TEST_F(InstallTest, the_patch_protects_stores_and_restores_in_order_whichever_step_fails) {
    struct Row {
        const char* name;
        int failAt;
        std::size_t calls;
        bool installed;
        DWORD protectionAfter;
    };
    const Row rows[] = {
        {"no step fails", 0, 2, true, PAGE_READONLY},
        {"making the entry writable fails", 1, 1, false, PAGE_READONLY},
        // The entry is patched by then: the install stands, on a page left writable.
        {"putting the protection back fails", 2, 2, true, PAGE_EXECUTE_READWRITE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins({"Norvale.esp"});
        ASSERT_TRUE(host.RegisterPapyrus());
        gProtectCalls.clear();
        gWatchedEntry = host.AdvanceSkillSlot();
        gFailAt = row.failAt;
        ASSERT_TRUE(host.ReplacePluginImport("VirtualProtect",
                                             reinterpret_cast<void*>(&RecordingVirtualProtect)));
        void* const game = GameAdvanceSkillEntry();

        const std::vector<std::string> lines = Send(substitute::kDataLoadedMessage);

        ASSERT_TRUE(
            host.ReplacePluginImport("VirtualProtect", reinterpret_cast<void*>(&VirtualProtect)));
        ASSERT_EQ(gProtectCalls.size(), row.calls);
        EXPECT_EQ(gProtectCalls[0].address, host.AdvanceSkillSlot());
        EXPECT_EQ(gProtectCalls[0].size, 8u);
        EXPECT_EQ(gProtectCalls[0].protection, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
        EXPECT_EQ(gProtectCalls[0].entryHeld, game) << "nothing is stored before it is writable";
        if (row.calls == 2) {
            EXPECT_EQ(gProtectCalls[1].address, host.AdvanceSkillSlot());
            EXPECT_EQ(gProtectCalls[1].size, 8u);
            EXPECT_EQ(gProtectCalls[1].protection, static_cast<DWORD>(PAGE_READONLY))
                << "the protection the first call reported";
            EXPECT_NE(gProtectCalls[1].entryHeld, game) << "stored before the protection is back";
        }
        EXPECT_EQ(ProtectionOf(host.AdvanceSkillSlot()), row.protectionAfter);
        if (row.installed) {
            EXPECT_EQ(lines, kInstalled);
            EXPECT_TRUE(EntryIsInPlugin());
            EXPECT_EQ(PassedOfOneGain(), std::vector<float>{0.0f}) << "the gain is held back";
            EXPECT_EQ(PaidByFlush(), std::vector<std::string>{"10:" + Show(8.0f)});
        } else {
            EXPECT_EQ(lines, DataLoadedWith("couldn't make the AdvanceSkill entry writable, "
                                            "interception not installed"));
            EXPECT_EQ(AdvanceSkillEntry(), game);
            EXPECT_EQ(PassedOfOneGain(), std::vector<float>{8.0f});
        }
        host.UnloadPlugin();
    }
}

// ---- the mod's files as the game reads them at its start

namespace fs = std::filesystem;

// Data\<name>: the build's Norvale.esp with the header record's light flag (0x200 of the u32
// flags at byte 8) set or cleared, and the DNAM flags (the u16 that begins the 12-byte field) of
// its first quest, the sleep quest, as given.
void WriteGamePlugin(const std::string& name, bool light, std::uint16_t questFlags) {
    std::string bytes = ReadWhole(substitute::BesideThisProgram("mod") + "\\Norvale.esp");
    ASSERT_GT(bytes.size(), 12u);
    const auto lightBit = static_cast<unsigned char>(bytes[9]);
    bytes[9] = static_cast<char>(light ? (lightBit | 0x02) : (lightBit & ~0x02));
    const std::string dnam("DNAM\x0C\x00", 6);
    const std::size_t at = bytes.find(dnam);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 6] = static_cast<char>(questFlags & 0xFF);
    bytes[at + 7] = static_cast<char>(questFlags >> 8);
    std::ofstream("Data/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

// The data of the host's own record of the co-save "PLGN" (0x504C474E): the names of the game
// plugins loaded at the save, each zero-terminated, the full list's before the light list's.
std::string SavedPluginRecord(substitute::Substitute& host) {
    host.SaveGame("lists.ess");
    const substitute::CosaveReading file =
        substitute::ReadCosave(substitute::ReadWholeFile("lists.skse"));
    for (const substitute::FoundSection& section : file.sections) {
        for (const substitute::FoundRecord& record : section.records) {
            if (section.uniqueId == 0 && record.type == 0x504C474Eu) {
                return std::string(record.data.begin(), record.data.end());
            }
        }
    }
    ADD_FAILURE() << "the co-save holds no PLGN record in the host's section";
    return "";
}

// On the flat game (1.5.50 here) each goes to the list its flag names; the VR edition (1.4.15)
// knows no light plugins and loads every one into its one list, in load order.
TEST_F(InstallTest, each_game_plugin_read_goes_to_the_list_its_light_flag_names) {
    struct Plugin {
        const char* name;
        bool light;
        bool present;
    };
    struct Row {
        const char* name;
        std::vector<Plugin> plugins; // in load order
        std::string record;          // the co-save's PLGN data
        std::string vrRecord;        // the same on the VR edition
    };
    using namespace std::string_literals;
    const Row rows[] = {
        {"a light Norvale.esp and a full copy of it under another name",
         {{"Norvale.esp", true, true}, {"NorvaleCopy.esp", false, true}},
         "NorvaleCopy.esp\0Norvale.esp\0"s,
         "Norvale.esp\0NorvaleCopy.esp\0"s},
        {"a full Norvale.esp and a light copy of it",
         {{"Norvale.esp", false, true}, {"NorvaleCopy.esp", true, true}},
         "Norvale.esp\0NorvaleCopy.esp\0"s,
         "Norvale.esp\0NorvaleCopy.esp\0"s},
        {"two light ones and a full one between them, in load order",
         {{"NorvaleCopy.esp", true, true},
          {"NorvaleFull.esp", false, true},
          {"Norvale.esp", true, true}},
         "NorvaleFull.esp\0NorvaleCopy.esp\0Norvale.esp\0"s,
         "NorvaleCopy.esp\0NorvaleFull.esp\0Norvale.esp\0"s},
        {"an enabled file that is not in Data is in neither",
         {{"Missing.esp", false, false}, {"Norvale.esp", true, true}},
         "Norvale.esp\0"s,
         "Norvale.esp\0"s},
    };
    const std::string lightLine = "game plugin Norvale.esp: loaded (light: in the light plugins' "
                                  "list), 2 quest(s), master(s) Skyrim.esm";
    const std::string vrLightLine = "game plugin Norvale.esp: loaded (light-flagged, in the one "
                                    "list: this runtime has no light plugins' list), 2 quest(s), "
                                    "master(s) Skyrim.esm";
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    for (const bool vr : {false, true}) {
        SCOPED_TRACE(vr ? "1.4.15 of the VR edition" : "1.5.50");
        host.Config().runtimeVersion = vr ? kVrRuntime : 0x01050320;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::vector<std::string> transcript;
            substitute::World world(host,
                                    [&](const std::string& line) { transcript.push_back(line); });
            for (const Plugin& p : row.plugins) {
                std::error_code ignored;
                fs::remove(std::string("Data/") + p.name, ignored);
            }
            bool lightNorvale = false;
            for (const Plugin& p : row.plugins) {
                if (p.present) {
                    ASSERT_NO_FATAL_FAILURE(WriteGamePlugin(p.name, p.light, 0x0101));
                }
                lightNorvale = lightNorvale || (p.light && std::string(p.name) == "Norvale.esp");
                world.Enable(p.name);
            }
            ASSERT_NO_FATAL_FAILURE(StartPlugin());
            world.ReadPlugins();

            EXPECT_EQ(Send(substitute::kDataLoadedMessage), kInstalled);
            EXPECT_EQ(SavedPluginRecord(host), vr ? row.vrRecord : row.record);
            if (lightNorvale) {
                EXPECT_EQ(Count(transcript, vr ? vrLightLine : lightLine), 1);
            }
            host.UnloadPlugin();
        }
    }
}

// How many times the quest's script gets OnInit: at the new game, or at the load of a save made
// before the mod, as its flags say (0x0001 starts with the game, 0x0100 runs once).
TEST_F(InstallTest, a_quest_that_starts_with_the_game_gets_oninit_twice_unless_it_runs_once) {
    struct Row {
        const char* name;
        std::uint16_t flags;
        long long onInits;
    };
    const Row rows[] = {
        {"starts with the game and runs once (as shipped)", 0x0101, 1},
        {"starts with the game, not run-once", 0x0001, 2},
        {"runs once, not started with the game", 0x0100, 0},
        {"neither", 0x0000, 0},
    };
    const std::string onInit = "event OnInit() on NorvaleSleep of NorvaleQuest";
    ASSERT_NO_FATAL_FAILURE(InstallMod());
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    ASSERT_TRUE(host.RegisterPapyrus());
    // A save of a game played without the mod: it holds none of its quests.
    std::stringstream before;
    {
        substitute::World without(host, [](const std::string&) {});
        without.ReadPlugins();
        without.NewGame();
        without.Save(before);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(WriteGamePlugin("Norvale.esp", true, row.flags));
        for (const bool fromSave : {false, true}) {
            SCOPED_TRACE(fromSave ? "a save made before the mod loaded" : "a new game");
            std::vector<std::string> transcript;
            substitute::World world(host,
                                    [&](const std::string& line) { transcript.push_back(line); });
            world.Enable("Norvale.esp");
            world.ReadPlugins();
            if (fromSave) {
                std::istringstream save(before.str());
                std::string why;
                ASSERT_TRUE(world.Load(save, &why)) << why;
            } else {
                world.NewGame();
            }
            std::string all;
            for (const std::string& line : transcript) {
                all += "  " + line + "\n";
            }
            EXPECT_EQ(Count(transcript, onInit), row.onInits) << all;
            EXPECT_EQ(world.Running("NorvaleQuest"), row.onInits > 0) << all;
            EXPECT_EQ(world.RegisteredForSleep("NorvaleQuest"), row.onInits > 0) << all;
        }
    }
}

} // namespace
} // namespace norvale_test
