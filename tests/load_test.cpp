// The load entry: its registrations with the host, in order and with the query's handle, its
// result whatever the host answers, callbacks that really are the plugin's, and a fresh plugin
// after the module is unloaded and loaded again.
#include "support/fixture.h"
#include "support/process.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace {

using norvale::u64;
using norvale_test::kStartLines;
using norvale_test::ModuleOf;
using norvale_test::Names;
using norvale_test::PluginTest;
using substitute::Call;

// Drives the plugin's load entry and compares what reaches the host and the log with fixed
// expectations. The host notes each call by name with its arguments and texts, and the tests read
// those notes after the load. Control then runs the other way: the host sends messages to the
// listener and runs the Papyrus callback it was given, while the tests watch the log and where
// AdvanceSkillEntry points. Where a test loads the plugin more than once, it unloads it in
// between.
class LoadTest : public PluginTest {};

constexpr norvale::PluginHandle kHandle = 0x00C0FFEE;

// The order matters: the first test compares it with the host's notes, then picks calls by
// position, from 0 for RegisterListener to 5 for Register.
const std::vector<std::string> kRegistrations = {"RegisterListener",  "SetUniqueID",
                                                 "SetRevertCallback", "SetSaveCallback",
                                                 "SetLoadCallback",   "Register"};

TEST_F(LoadTest, the_load_registers_in_order_with_the_query_handle_whatever_the_host_answers) {
    struct Row {
        const char* name;
        bool accept;
        std::vector<std::string> log;
    };
    // The host's PostLoad and PostPostLoad reach only a listener it took.
    const Row rows[] = {{"the host accepts every registration", true, kStartLines},
                        {"the host rejects every registration",
                         false,
                         {"SKSEPlugin_Query begin", "SKSEPlugin_Query end", "SKSEPlugin_Load begin",
                          "SKSEPlugin_Load end"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.Config().handle = kHandle;
        host.Config().acceptRegistrations = row.accept;
        ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
        ASSERT_TRUE(host.Query());
        // Drops what the query noted, so that the list compared below holds the load's calls
        // alone.
        host.ClearCalls();

        // True in both rows: a rejected registration does not fail the load.
        EXPECT_TRUE(host.Load());
        const std::vector<Call> calls = host.Calls();
        // An ASSERT, because the indexes 0 to 5 used below are sure to exist only when all six
        // names match.
        ASSERT_EQ(Names(calls), kRegistrations);
        EXPECT_EQ(LogLines(), row.log);

        const Call& listener = calls[0];
        ASSERT_EQ(listener.args.size(), 2u);
        EXPECT_EQ(listener.args[0], kHandle);
        EXPECT_EQ(listener.texts, std::vector<std::string>{"SKSE"});
        // This call carries the handle and a fixed number but no callback, which is why the loop
        // below starts at 2.
        EXPECT_EQ(calls[1].args, (std::vector<u64>{kHandle, 0x4E72766C}));
        // Every callback handed over is a distinct function of the plugin's own module.
        std::set<u64> callbacks{listener.args[1]};
        for (std::size_t i = 2; i <= 4; ++i) {
            SCOPED_TRACE(calls[i].what);
            ASSERT_EQ(calls[i].args.size(), 2u);
            EXPECT_EQ(calls[i].args[0], kHandle);
            callbacks.insert(calls[i].args[1]);
        }
        // Register is handed the callback alone, with no handle before it.
        ASSERT_EQ(calls[5].args.size(), 1u);
        callbacks.insert(calls[5].args[0]);
        // One from the listener, three from the loop and one from Register. A set drops
        // duplicates, so a function passed twice would leave fewer than five.
        EXPECT_EQ(callbacks.size(), 5u);
        for (u64 callback : callbacks) {
            EXPECT_EQ(ModuleOf(reinterpret_cast<const void*>(callback)), host.PluginModule())
                << std::hex << callback;
        }
        host.UnloadPlugin();
    }
}

TEST_F(LoadTest, the_registered_listener_answers_each_message_with_its_lines) {
    struct Row {
        norvale::u32 type;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> other = {"Messaging_Callback begin", "Messaging_Callback end"};
    const std::vector<Row> rows = {
        {0, other},
        {1, other},
        {7, other},
        {9, other},
        {0xFFFFFFFF, other},
        // Data loaded without the game plugin: the listener looks, finds it absent, installs
        // nothing.
        {8,
         {"Messaging_Callback begin", "kMessage_DataLoaded", "game plugin not enabled",
          "Messaging_Callback end"}},
    };
    StartPlugin();
    for (const Row& row : rows) {
        SCOPED_TRACE("message type " + std::to_string(row.type));
        // The log grows through the loop, so its length is taken first and only the lines this
        // message adds are compared.
        const std::size_t before = LogLines().size();
        host.SendHostMessage(row.type);
        EXPECT_EQ(LogLinesSince(before), row.lines);
        // The entry must still be the game's own after each row, type 8 included.
        EXPECT_EQ(AdvanceSkillEntry(), GameAdvanceSkillEntry());
    }
}

TEST_F(LoadTest, the_registered_papyrus_callback_is_the_one_the_host_runs) {
    StartPlugin();
    ASSERT_EQ(host.Calls("Register").size(), 1u);
    EXPECT_TRUE(host.RegisterPapyrus());
    EXPECT_FALSE(host.RegisteredFunctions().empty());
}

TEST_F(LoadTest, unloading_and_loading_again_gives_a_fresh_plugin) {
    host.Config().handle = kHandle;
    StartPlugin();
    host.SetLoadedPlugins({"Norvale.esp"});
    host.DataLoaded();
    // The old run remembers its install: a second data-loaded message says so.
    host.DataLoaded();
    ASSERT_EQ(LogLines().back(), "Messaging_Callback end");
    // The last line closes the message, so the notice is the one before it.
    ASSERT_EQ(LogLines()[LogLines().size() - 2], "interception already installed");

    host.UnloadPlugin();
    // With a reference left over, loading again would only return the same module with its old
    // static data, and the plugin would not be fresh.
    EXPECT_EQ(GetModuleHandleA("Norvale.dll"), nullptr) << "the module stayed loaded";
    // Differs from the first run's handle, so a value kept from before would show in SetUniqueID
    // below.
    host.Config().handle = 0x00BEEF00;
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(LogLines(), kStartLines);
    const std::vector<Call> ids = host.Calls("SetUniqueID");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].args[0], 0x00BEEF00u);

    host.SetLoadedPlugins({"Norvale.esp"});
    host.DataLoaded();
    const std::vector<std::string> installed = {"Messaging_Callback begin", "kMessage_DataLoaded",
                                                "Messaging_Callback end"};
    // The log equalled kStartLines just before, so the rest belongs to this one message. No
    // "interception already installed" among it shows that the earlier install is forgotten.
    EXPECT_EQ(LogLinesSince(kStartLines.size()), installed);
    EXPECT_EQ(ModuleOf(AdvanceSkillEntry()), host.PluginModule());
}

} // namespace
