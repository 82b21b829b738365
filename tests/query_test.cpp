// The query entry: which hosts it accepts, what it logs when it refuses, which interfaces it asks
// for, and what it leaves the host (name, version, handle) whatever the answer; and both entries
// handed a null pointer, which they refuse without a crash.
#include "support/fixture.h"
#include "support/process.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using norvale::u32;
using norvale_test::ModuleOf;
using norvale_test::Names;
using norvale_test::PluginTest;
using substitute::HostConfig;

// Adds nothing to the fixture and only gives these tests their own suite name; the substitute host
// and LogLines() come from PluginTest.
class QueryTest : public PluginTest {};

constexpr u32 kSerialization = substitute::kSerializationInterfaceId;
constexpr u32 kMessaging = substitute::kMessagingInterfaceId;
constexpr u32 kPapyrus = substitute::kPapyrusInterfaceId;
// The tests set this in the host's configuration and look for it again in the calls the plugin
// makes, so it must differ from the second handle used further down.
constexpr norvale::PluginHandle kHandle = 0x00C0FFEE;

// A query that succeeds logs both lines. One that refuses after its start logs the first and then
// the reason, so the absence of the end line is part of what the rows check.
const char* const kBegin = "SKSEPlugin_Query begin";
const char* const kEnd = "SKSEPlugin_Query end";

// One host and all that its query should leave behind. The log and the interface list are compared
// whole and in order, so an extra line or an extra request fails the row just as a missing one
// does.
struct QueryCase {
    const char* name;
    // Runs on a freshly reset configuration, so a row states only what differs from the accepted
    // host.
    std::function<void(HostConfig&)> configure;
    bool accepted;
    std::vector<std::string> log;
    // The list ends with the interface that caused the refusal, and is empty when the editor flag
    // or the runtime version is refused first.
    std::vector<u32> interfacesAsked;
};

// The plugin's calls on the host, in order, as one readable line each.
std::vector<std::string> HostCalls(const substitute::Substitute& host) {
    std::vector<std::string> out;
    for (const substitute::Call& c : host.Calls()) {
        // Only QueryInterface shows its argument, because the order of the ids matters to the
        // tests; other calls are compared by name alone.
        out.push_back(c.what == "QueryInterface" ? "QueryInterface " + std::to_string(c.args[0])
                                                 : c.what);
    }
    return out;
}

// Builds its lines in the same form as HostCalls, decimal id included; a change to one must be
// made to the other. The handle request comes first for every host, even one refused as the
// editor.
std::vector<std::string> ExpectedCalls(const std::vector<u32>& interfaces) {
    std::vector<std::string> out{"GetPluginHandle"};
    for (u32 id : interfaces) {
        out.push_back("QueryInterface " + std::to_string(id));
    }
    return out;
}

// The rows with two faults fix the order of the checks: editor, runtime, serialization, messaging,
// Papyrus. Serialization needs version 4 or more and Papyrus 1 or more, while messaging is
// accepted at any version tried, even 0. A runtime packs its parts in hexadecimal: 0x01050610 is
// 1, 5 and 0x061, which is 97, and 0x010613D0 is 1, 6 and 0x13D, which is 317.
TEST_F(QueryTest, each_host_is_accepted_or_refused_with_its_own_log_lines) {
    // One row per host: what it offers, the answer, the log, the interfaces asked in order.
    // clang-format off
    const std::vector<QueryCase> cases = {
        {"the accepted host", [](HostConfig&) {},
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
        {"the editor is refused before its wrong runtime is looked at",
         [](HostConfig& c) { c.isEditor = 1; c.runtimeVersion = 0x01050321; },
         false, {kBegin, "loaded in editor, marking as incompatible"}, {}},
        {"any non-zero editor flag is the editor", [](HostConfig& c) { c.isEditor = 2; },
         false, {kBegin, "loaded in editor, marking as incompatible"}, {}},
        {"a runtime one above the supported one",
         [](HostConfig& c) { c.runtimeVersion = 0x01050321; },
         false, {kBegin, "unsupported runtime version 01050321"}, {}},
        {"a runtime one below, shown in upper case",
         [](HostConfig& c) { c.runtimeVersion = 0x0105031F; },
         false, {kBegin, "unsupported runtime version 0105031F"}, {}},
        {"a runtime with leading zero digits", [](HostConfig& c) { c.runtimeVersion = 0xABCD; },
         false, {kBegin, "unsupported runtime version 0000ABCD"}, {}},
        {"1.6.317, the later line's first build, whose host still asks the query",
         [](HostConfig& c) { c.runtimeVersion = 0x010613D0; },
         false, {kBegin, "unsupported runtime version 010613D0"}, {}},
        {"a runtime one above 1.5.97", [](HostConfig& c) { c.runtimeVersion = 0x01050611; },
         false, {kBegin, "unsupported runtime version 01050611"}, {}},
        {"1.5.97, the last of the 1.5 line", [](HostConfig& c) { c.runtimeVersion = 0x01050610; },
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
        {"serialization absent", [](HostConfig& c) { c.offerSerialization = false; },
         false, {kBegin, "couldn't get serialization interface"}, {kSerialization}},
        {"serialization version 3", [](HostConfig& c) { c.serializationVersion = 3; },
         false, {kBegin, "serialization interface too old (3 expected 4)"}, {kSerialization}},
        {"serialization version 4", [](HostConfig& c) { c.serializationVersion = 4; },
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
        {"serialization version 5", [](HostConfig& c) { c.serializationVersion = 5; },
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
        {"serialization is looked at before messaging",
         [](HostConfig& c) { c.serializationVersion = 3; c.offerMessaging = false; },
         false, {kBegin, "serialization interface too old (3 expected 4)"}, {kSerialization}},
        {"messaging absent", [](HostConfig& c) { c.offerMessaging = false; },
         false, {kBegin, "\tcouldn't get messaging interface"}, {kSerialization, kMessaging}},
        {"messaging version 0", [](HostConfig& c) { c.messagingVersion = 0; },
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
        {"messaging version 1", [](HostConfig& c) { c.messagingVersion = 1; },
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
        {"messaging version 0xFFFFFFFF", [](HostConfig& c) { c.messagingVersion = 0xFFFFFFFF; },
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
        {"messaging is looked at before Papyrus",
         [](HostConfig& c) { c.offerMessaging = false; c.offerPapyrus = false; },
         false, {kBegin, "\tcouldn't get messaging interface"}, {kSerialization, kMessaging}},
        {"Papyrus absent", [](HostConfig& c) { c.offerPapyrus = false; },
         false, {kBegin, "\tcouldn't get papyrus interface"},
         {kSerialization, kMessaging, kPapyrus}},
        {"Papyrus version 0", [](HostConfig& c) { c.papyrusVersion = 0; },
         false, {kBegin, "\tpapyrus interface too old (0 expected 1)"},
         {kSerialization, kMessaging, kPapyrus}},
        {"Papyrus version 2", [](HostConfig& c) { c.papyrusVersion = 2; },
         true, {kBegin, kEnd}, {kSerialization, kMessaging, kPapyrus}},
    };
    // clang-format on
    for (const QueryCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The same host object serves all rows, so whatever the previous row changed must be put
        // back before this one is configured.
        host.Config() = HostConfig{};
        host.Config().handle = kHandle;
        row.configure(host.Config());
        // The plugin is loaded anew for each row, after the configuration is complete. If loading
        // fails the test stops, since no later check would mean anything.
        ASSERT_TRUE(host.LoadPlugin()) << host.LastError();

        EXPECT_EQ(host.Query(), row.accepted);
        EXPECT_EQ(LogLines(), row.log);
        // The handle is taken first, before any check, so the host knows who refused.
        EXPECT_EQ(HostCalls(host), ExpectedCalls(row.interfacesAsked));

        // These checks run for refused hosts too: the plugin must have filled in its name and
        // version whatever its answer.
        const norvale::PluginInfo& info = host.Info();
        EXPECT_EQ(info.infoVersion, 1u);
        EXPECT_EQ(info.version, 2u);
        // Must stop the test on null, because the next checks read the text and look up the module
        // that holds it.
        ASSERT_NE(info.name, nullptr);
        EXPECT_STREQ(info.name, "Norvale Plugin");
        // The host keeps the pointer: it must be the module's own text, not a temporary.
        EXPECT_EQ(ModuleOf(info.name), host.PluginModule());
        // Comes after the checks on info.name, which points into the loaded module and would
        // dangle once it is unloaded.
        host.UnloadPlugin();
    }
}

TEST_F(QueryTest, the_handle_taken_by_the_query_is_the_one_every_registration_uses) {
    // The handle must be set before the query, which is when the plugin asks for it.
    host.Config().handle = kHandle;
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    ASSERT_TRUE(host.Query());
    // A load that asked the host again would get this other handle.
    host.Config().handle = 0x0BADF00D;
    ASSERT_TRUE(host.Load());

    // The count covers the query and the load together, so a second request during the load fails
    // here even if its answer went unused.
    EXPECT_EQ(host.Calls("GetPluginHandle").size(), 1u);
    const char* const withHandle[] = {"RegisterListener", "SetUniqueID", "SetRevertCallback",
                                      "SetSaveCallback", "SetLoadCallback"};
    for (const char* what : withHandle) {
        SCOPED_TRACE(what);
        const auto calls = host.Calls(what);
        // Exactly one call each: a registration made twice fails as well as one left out. This
        // check and the next also guard the indexing below.
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_FALSE(calls[0].args.empty());
        EXPECT_EQ(calls[0].args[0], kHandle);
    }
}

// Each row makes a single pointer null, on both kinds of host where it applies, and checks four
// things: the answer is false, the log ends with the line naming the pointer, no registration was
// made, and the later host has let go of the module.
TEST_F(QueryTest, a_null_pointer_from_the_host_is_refused_with_its_name_and_nothing_registered) {
    // Where the null pointer is met: the query's arguments (the 1.5 host's query only), inside
    // the query's steps, or the load's argument.
    enum class Where { kQueryArgument, kQuery, kLoadArgument };
    struct Row {
        // Also used in the trace, so a failure tells which pointer and which host it belongs to.
        const char* nullPointer; // as the substitute host is told it
        Where where;
        // The last line expected in the log. The lines before it depend on the host and on where
        // the pointer is met, and are worked out in the loop.
        const char* line;
    };
    // clang-format off
    const Row rows[] = {
        {"query SKSEInterface", Where::kQueryArgument,
         "SKSEPlugin_Query: the host passed a null SKSEInterface; refused"},
        {"query PluginInfo", Where::kQueryArgument,
         "SKSEPlugin_Query: the host passed a null PluginInfo; refused"},
        {"load SKSEInterface", Where::kLoadArgument,
         "SKSEPlugin_Load: the host passed a null SKSEInterface; nothing registered"},
        {"GetPluginHandle", Where::kQuery, "the host's SKSEInterface.GetPluginHandle is null"},
        {"QueryInterface", Where::kQuery, "the host's SKSEInterface.QueryInterface is null"},
        {"SetUniqueID", Where::kQuery, "the host's SKSESerializationInterface.SetUniqueID is null"},
        {"SetRevertCallback", Where::kQuery,
         "the host's SKSESerializationInterface.SetRevertCallback is null"},
        {"SetSaveCallback", Where::kQuery,
         "the host's SKSESerializationInterface.SetSaveCallback is null"},
        {"SetLoadCallback", Where::kQuery,
         "the host's SKSESerializationInterface.SetLoadCallback is null"},
        {"OpenRecord", Where::kQuery, "the host's SKSESerializationInterface.OpenRecord is null"},
        {"WriteRecordData", Where::kQuery,
         "the host's SKSESerializationInterface.WriteRecordData is null"},
        {"GetNextRecordInfo", Where::kQuery,
         "the host's SKSESerializationInterface.GetNextRecordInfo is null"},
        {"ReadRecordData", Where::kQuery,
         "the host's SKSESerializationInterface.ReadRecordData is null"},
        {"RegisterListener", Where::kQuery,
         "the host's SKSEMessagingInterface.RegisterListener is null"},
        {"Register", Where::kQuery, "the host's SKSEPapyrusInterface.Register is null"},
    };
    // clang-format on
    const std::string noQuery =
        "SKSEPlugin_Load: the host did not call SKSEPlugin_Query; its steps run here";
    // The 1.5 host queries and loads only after a true query; the later host only loads.
    const u32 hosts[] = {0x01050320, 0x01070630};
    for (const u32 runtime : hosts) {
        const bool later = runtime == 0x01070630;
        for (const Row& row : rows) {
            // The null load argument and the pointers inside the interfaces are still tried on
            // this host, as its load can meet both.
            if (later && row.where == Where::kQueryArgument) {
                continue; // the later host never calls the query
            }
            SCOPED_TRACE(std::string(later ? "the later host, " : "the 1.5 host, ") + "null " +
                         row.nullPointer);
            host.Config() = HostConfig{};
            host.Config().runtimeVersion = runtime;
            host.Config().nullPointer = row.nullPointer;
            ASSERT_TRUE(host.LoadPlugin()) << host.LastError();

            // Follows each host's order of calls. The 1.5 host loads only if its query returned
            // true, so a pointer met in the query ends there and the load is skipped. The later
            // host goes straight to the load. The result alone does not tell which step refused;
            // the log does.
            EXPECT_FALSE((!host.Queries() || host.Query()) && host.Load());

            std::vector<std::string> log;
            // Without a query the load runs the query's steps itself, so its notice about that
            // comes before the usual first line.
            if (later && row.where == Where::kQuery) {
                log = {noQuery, kBegin};
            } else if (!later && row.where == Where::kQuery) {
                // The query had started when it met the pointer, so its first line is there and
                // its end line is not.
                log = {kBegin};
            } else if (!later && row.where == Where::kLoadArgument) {
                // Here the query ran to its end with nothing wrong and only the load refuses. The
                // cases matched by no branch expect just the refusal: a null query argument is met
                // before the first line is logged, and so is a null load argument on the later
                // host.
                log = {kBegin, kEnd};
            }
            log.push_back(row.line);
            EXPECT_EQ(LogLines(), log);
            const std::vector<std::string> calls = Names(host.Calls());
            // GetPluginHandle and QueryInterface are left out on purpose: the query may have
            // called them before it met the null pointer. What must not happen is a registration,
            // even when the null one is the last to be looked at, such as Register.
            for (const char* registration : {"RegisterListener", "SetUniqueID", "SetRevertCallback",
                                             "SetSaveCallback", "SetLoadCallback", "Register"}) {
                EXPECT_EQ(std::count(calls.begin(), calls.end(), registration), 0) << registration;
            }
            // Only this host is checked for it; on the 1.5 host the module is left to the explicit
            // unload below.
            if (later) {
                EXPECT_EQ(host.PluginModule(), nullptr)
                    << "the host unloads the DLL after a false load";
            }
            host.UnloadPlugin();
            // Removed after the unload so that the next row does not start with this row's lines
            // in place.
            std::remove("Norvale.log");
        }
    }
}

} // namespace
