// The query entry: which hosts it accepts, what it logs when it refuses, which interfaces it asks
// for, and what it leaves the host (name, version, handle) whatever the answer.
#include "support/fixture.h"
#include "support/process.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using norvale::u32;
using norvale_test::ModuleOf;
using norvale_test::PluginTest;
using substitute::HostConfig;

class QueryTest : public PluginTest {};

constexpr u32 kSerialization = substitute::kSerializationInterfaceId;
constexpr u32 kMessaging = substitute::kMessagingInterfaceId;
constexpr u32 kPapyrus = substitute::kPapyrusInterfaceId;
constexpr norvale::PluginHandle kHandle = 0x00C0FFEE;

const char* const kBegin = "SKSEPlugin_Query begin";
const char* const kEnd = "SKSEPlugin_Query end";

struct QueryCase {
    const char* name;
    std::function<void(HostConfig&)> configure;
    bool accepted;
    std::vector<std::string> log;
    std::vector<u32> interfacesAsked;
};

// The plugin's calls on the host, in order, as one readable line each.
std::vector<std::string> HostCalls(const substitute::Substitute& host) {
    std::vector<std::string> out;
    for (const substitute::Call& c : host.Calls()) {
        out.push_back(c.what == "QueryInterface" ? "QueryInterface " + std::to_string(c.args[0])
                                                 : c.what);
    }
    return out;
}

std::vector<std::string> ExpectedCalls(const std::vector<u32>& interfaces) {
    std::vector<std::string> out{"GetPluginHandle"};
    for (u32 id : interfaces) {
        out.push_back("QueryInterface " + std::to_string(id));
    }
    return out;
}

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
        host.Config() = HostConfig{};
        host.Config().handle = kHandle;
        row.configure(host.Config());
        ASSERT_TRUE(host.LoadPlugin()) << host.LastError();

        EXPECT_EQ(host.Query(), row.accepted);
        EXPECT_EQ(LogLines(), row.log);
        // The handle is taken first, before any check, so the host knows who refused.
        EXPECT_EQ(HostCalls(host), ExpectedCalls(row.interfacesAsked));

        const norvale::PluginInfo& info = host.Info();
        EXPECT_EQ(info.infoVersion, 1u);
        EXPECT_EQ(info.version, 2u);
        ASSERT_NE(info.name, nullptr);
        EXPECT_STREQ(info.name, "Norvale Plugin");
        // The host keeps the pointer: it must be the module's own text, not a temporary.
        EXPECT_EQ(ModuleOf(info.name), host.PluginModule());
        host.UnloadPlugin();
    }
}

TEST_F(QueryTest, the_handle_taken_by_the_query_is_the_one_every_registration_uses) {
    host.Config().handle = kHandle;
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    ASSERT_TRUE(host.Query());
    // A load that asked the host again would get this other handle.
    host.Config().handle = 0x0BADF00D;
    ASSERT_TRUE(host.Load());

    EXPECT_EQ(host.Calls("GetPluginHandle").size(), 1u);
    const char* const withHandle[] = {"RegisterListener", "SetUniqueID", "SetRevertCallback",
                                      "SetSaveCallback", "SetLoadCallback"};
    for (const char* what : withHandle) {
        SCOPED_TRACE(what);
        const auto calls = host.Calls(what);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_FALSE(calls[0].args.empty());
        EXPECT_EQ(calls[0].args[0], kHandle);
    }
}

} // namespace
