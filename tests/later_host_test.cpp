// The game's later-line host: the version record it reads from the built DLL file, the files it
// refuses or skips without loading them, and a load that must refuse where the query would,
// before it registers anything.
#include "support/fixture.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::HostConfig;

// Checks how the plugin fares under a host that reads a version record from the DLL file before
// loading it. The first test compares the record's bytes at fixed offsets; the second gives the
// host patched copies, which it must turn away by their bytes alone. The last two let it load the
// plugin and go straight to the load entry, so the query's checks have to run there. The fixture's
// host object carries the state: a test sets its config, loads, then reads back the calls it noted
// and the log.
constexpr u32 k1_7_99 = 0x01070630;

// Copies the bytes because the record is a plain byte vector, with no u32 object to point at. The
// value comes out in the machine's order, little-endian on Windows. `at + 4` must not pass the end
// of the record.
u32 U32At(const std::vector<unsigned char>& record, std::size_t at) {
    u32 v = 0;
    std::memcpy(&v, record.data() + at, sizeof v);
    return v;
}

// Whether `size` bytes from `at` are all zero but for the text at their start.
std::string TextAt(const std::vector<unsigned char>& record, std::size_t at, std::size_t size,
                   bool* zeroFilled) {
    // strnlen stops at `size`, so a field with no terminator gives `size` characters and the read
    // stays inside the field.
    const std::string text(reinterpret_cast<const char*>(record.data() + at),
                           strnlen(reinterpret_cast<const char*>(record.data() + at), size));
    *zeroFilled = true;
    // Starts at the terminator itself. For "Norvale Plugin", 14 characters at 0x008 in a field of
    // 256, it checks the bytes from 0x016 to 0x107. A field filled to its end leaves nothing to
    // check and counts as zero-filled.
    for (std::size_t i = text.size(); i < size; ++i) {
        *zeroFilled = *zeroFilled && record[at + i] == 0;
    }
    return text;
}

class LaterHostTest : public PluginTest {
  protected:
    std::string PluginFile() const { return substitute::BesideThisProgram("Norvale.dll"); }

    // A copy of the built DLL in the working directory, with `patch` applied to its bytes;
    // `recordAt` is where the version record lies in them.
    std::string PatchedCopy(
        const char* name,
        const std::function<void(std::vector<unsigned char>& bytes, std::size_t recordAt)>& patch) {
        std::vector<unsigned char> record;
        std::size_t recordAt = 0;
        std::string why;
        // An EXPECT, because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(substitute::ReadVersionRecord(PluginFile(), record, &recordAt, why)) << why;
        // The built DLL is read afresh for each copy, so the patch of one row does not carry over
        // into the next.
        std::vector<unsigned char> bytes = substitute::ReadWholeFile(PluginFile());
        patch(bytes, recordAt);
        const std::string path = substitute::FullPath(name);
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the caller hands the path to the host. Opening it empties a copy left by an earlier row.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_F(LaterHostTest, the_version_record_in_the_dll_file_holds_every_field_as_the_host_reads_it) {
    std::vector<unsigned char> record;
    std::string why;
    ASSERT_TRUE(substitute::ReadVersionRecord(PluginFile(), record, nullptr, why)) << why;
    // The fields add up to this: 4 + 4 + 256 + 256 + 252 + 4 + 4 + 16 * 4 + 4 = 848 = 0x350. An
    // ASSERT, since the reads below rely on the record being that long.
    ASSERT_EQ(record.size(), 0x350u);
    EXPECT_EQ(U32At(record, 0x000), 1u) << "dataVersion";
    EXPECT_EQ(U32At(record, 0x004), 2u) << "pluginVersion";
    bool zeroFilled = false;
    EXPECT_EQ(TextAt(record, 0x008, 256, &zeroFilled), "Norvale Plugin");
    EXPECT_TRUE(zeroFilled) << "name";
    EXPECT_EQ(TextAt(record, 0x108, 256, &zeroFilled), "");
    EXPECT_TRUE(zeroFilled) << "author";
    // Four bytes shorter than the two texts before it: 0x208 + 252 = 0x304, where the next field
    // begins.
    EXPECT_EQ(TextAt(record, 0x208, 252, &zeroFilled), "");
    EXPECT_TRUE(zeroFilled) << "supportEmail";
    EXPECT_EQ(U32At(record, 0x304), 0u) << "versionIndependenceEx";
    EXPECT_EQ(U32At(record, 0x308), 0u) << "versionIndependence";
    // The thirteen later runtimes in ascending order (the other store's 1.6.659 and 1.6.1179
    // end in 1), then zeros: the host reads up to the first zero.
    // clang-format off
    const u32 compatible[16] = {
        0x010613E0, 0x01061430, 0x01061560, 0x01061610, 0x01062750, 0x01062800, 0x01062931,
        0x01064660, 0x01064670, 0x010646A0, 0x01064920, 0x010649B1, 0x01070630,
    };
    // clang-format on
    for (std::size_t i = 0; i < 16; ++i) {
        // The thirteen initialisers fill entries 0 to 12 and the language zeroes the other three,
        // so 0x340, 0x344 and 0x348 must hold zero.
        EXPECT_EQ(U32At(record, 0x30C + 4 * i), compatible[i]) << "compatibleVersions[" << i << "]";
    }
    EXPECT_EQ(U32At(record, 0x34C), 0u) << "seVersionRequired";
}

// Each row changes one thing, the runtime or some bytes of the file, and names both the note the
// host must leave and a piece of its error text. A refusal for some other reason therefore fails
// the row.
TEST_F(LaterHostTest, the_later_host_refuses_or_skips_a_file_without_loading_it) {
    struct Row {
        const char* name;
        // Packed as major, minor, build and a last hex digit: 0x01070630 is 1, 7, 0x063 = 99 and
        // 0. The first row's 0x01064921 differs from the listed 0x01064920 in that last digit
        // alone.
        u32 runtime;
        std::function<void(std::vector<unsigned char>&, std::size_t)> patch;
        const char* call; // what the host noted
        const char* why;  // in what it says
    };
    const auto nothing = [](std::vector<unsigned char>&, std::size_t) {};
    // clang-format off
    const Row rows[] = {
        {"its runtime not listed: the other store's 1.6.1170", 0x01064921, nothing,
         "LaterHostRefused", "runtime 01064921 is not among its compatible versions"},
        {"no record: the export renamed", k1_7_99,
         [](std::vector<unsigned char>& bytes, std::size_t) {
             // The name is changed in place at the same length, so nothing in the file moves.
             // Offset 11 is the V after the eleven characters of "SKSEPlugin_".
             const std::string name = "SKSEPlugin_Version";
             auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
             // Leaves the lambda, not the test, but does so before the end iterator would be
             // written through.
             ASSERT_NE(at, bytes.end());
             *(at + 11) = 'X';
         },
         "LaterHostSkipped", "has no SKSEPlugin_Version"},
        {"the name missing", k1_7_99,
         [](std::vector<unsigned char>& bytes, std::size_t at) { bytes[at + 0x008] = 0; },
         "LaterHostRefused", "no name"},
        {"dataVersion 0", k1_7_99,
         [](std::vector<unsigned char>& bytes, std::size_t at) { bytes[at] = 0; },
         "LaterHostRefused", "dataVersion 0"},
        {"an unknown bit of versionIndependence", k1_7_99,
         [](std::vector<unsigned char>& bytes, std::size_t at) { bytes[at + 0x308] = 0x08; },
         "LaterHostRefused", "unknown bits"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The host object lives through the whole loop, so each row has to start from the default
        // settings.
        host.Config() = HostConfig{};
        host.Config().runtimeVersion = row.runtime;
        const std::string file = PatchedCopy("Norvale-copy.dll", row.patch);
        EXPECT_FALSE(host.LoadPlugin(file.c_str()));
        EXPECT_EQ(host.PluginModule(), nullptr);
        EXPECT_NE(host.LastError().find(row.why), std::string::npos) << host.LastError();
        // Four rows share LaterHostRefused, so a count of one also needs the notes of earlier rows
        // to be gone.
        EXPECT_EQ(host.Calls(row.call).size(), 1u);
        // Not loaded: none of its code ran, so it wrote no log.
        EXPECT_EQ(GetFileAttributesA("Norvale.log"), INVALID_FILE_ATTRIBUTES);
    }
    // The same copy, untouched, is loaded: the refusals above are the patches'.
    host.Config() = HostConfig{};
    host.Config().runtimeVersion = k1_7_99;
    const std::string file = PatchedCopy("Norvale-copy.dll", nothing);
    EXPECT_TRUE(host.LoadPlugin(file.c_str())) << host.LastError();
}

TEST_F(LaterHostTest, a_load_without_a_query_refuses_where_the_query_would_before_registering) {
    const std::string first =
        "SKSEPlugin_Load: the host did not call SKSEPlugin_Query; its steps run here";
    struct Row {
        const char* name;
        std::function<void(HostConfig&)> configure;
        // Each expected log stops at the check that fails: no "SKSEPlugin_Query end" follows it.
        std::vector<std::string> log;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"serialization absent", [](HostConfig& c) { c.offerSerialization = false; },
         {first, "SKSEPlugin_Query begin", "couldn't get serialization interface"}},
        {"serialization version 3", [](HostConfig& c) { c.serializationVersion = 3; },
         {first, "SKSEPlugin_Query begin", "serialization interface too old (3 expected 4)"}},
        {"messaging absent", [](HostConfig& c) { c.offerMessaging = false; },
         {first, "SKSEPlugin_Query begin", "\tcouldn't get messaging interface"}},
        {"Papyrus version 0", [](HostConfig& c) { c.papyrusVersion = 0; },
         {first, "SKSEPlugin_Query begin", "\tpapyrus interface too old (0 expected 1)"}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.Config() = HostConfig{};
        host.Config().runtimeVersion = k1_7_99;
        host.Config().handle = 0x00C0FFEE;
        // The row's change goes on top of the defaults, and all of it is in place before the DLL
        // is loaded.
        row.configure(host.Config());
        ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
        EXPECT_FALSE(host.Queries());
        EXPECT_FALSE(host.Load());
        EXPECT_EQ(LogLines(), row.log);
        const std::vector<std::string> calls = Names(host.Calls());
        // A refused load still takes the handle once; that by itself registers nothing.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetPluginHandle"), 1);
        for (const char* registration : {"RegisterListener", "SetUniqueID", "SetRevertCallback",
                                         "SetSaveCallback", "SetLoadCallback", "Register"}) {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), registration), 0) << registration;
        }
        EXPECT_EQ(host.PluginModule(), nullptr) << "the host unloads the DLL after a false load";
        host.UnloadPlugin();
        // The file outlives the module, so it is removed here and the next row reads only its own
        // lines.
        std::remove("Norvale.log");
    }
}

TEST_F(LaterHostTest, the_handle_taken_by_the_load_is_the_one_every_registration_uses) {
    host.Config().runtimeVersion = k1_7_99;
    host.Config().handle = 0x00C0FFEE;
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    ASSERT_TRUE(host.Load());
    EXPECT_EQ(host.Calls("GetPluginHandle").size(), 1u);
    // Register is left out because its one argument is the callback, not the handle.
    for (const char* what : {"RegisterListener", "SetUniqueID", "SetRevertCallback",
                             "SetSaveCallback", "SetLoadCallback"}) {
        SCOPED_TRACE(what);
        const auto calls = host.Calls(what);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_FALSE(calls[0].args.empty());
        EXPECT_EQ(calls[0].args[0], 0x00C0FFEEu);
    }
}

} // namespace
} // namespace norvale_test
