// The per-test working directory, the usual ways of starting the plugin, and the shared helpers.
#include "support/fixture.h"

#include "substitute/host/process.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace norvale_test {

// Gives each test case a working folder of its own and takes the plugin through a host's start
// sequence inside it. SetUp enters the folder before the test body runs, so the relative settings
// path written here lands there, and TearDown unloads the plugin, goes back and deletes the
// folder. The save helpers pass the fixture's one host to SaveAndRead, and the free functions at
// the end serve checks and failure messages.
void WriteIni(const std::string& text) {
    std::filesystem::create_directories("Data/SKSE/Plugins");
    std::ofstream("Data/SKSE/Plugins/Norvale.ini", std::ios::binary) << text;
}

bool ReadyToPlay(substitute::Substitute& host, const std::vector<std::string>& plugins,
                 std::string* why) {
    // Each step runs only after the one before it succeeded, so `why` names the first failure; on
    // success it is left untouched.
    if (!host.LoadPlugin()) {
        *why = "the plugin did not load: " + host.LastError();
        return false;
    }
    // The later host never queries; the load does the query's work.
    if (host.Queries() && !host.Query()) {
        *why = "the plugin refused the query";
        return false;
    }
    if (!host.Load()) {
        *why = "the plugin's load entry returned false";
        return false;
    }
    host.SetLoadedPlugins(plugins);
    host.DataLoaded();
    if (!host.RegisterPapyrus()) {
        *why = "the Papyrus registration returned false";
        return false;
    }
    return true;
}

void PluginTest::SetUp() {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    // Kept before the first assertion: TearDown runs even when SetUp fails, and needs a directory
    // to go back to.
    previous_ = cwd;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised cases contain slashes: "Seeds/Buffer.Holds/seed_3" becomes
    // "Seeds_Buffer_Holds_seed_3".
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    directory_ = substitute::FreshTemporaryFolder(name.substr(0, 80));
    ASSERT_FALSE(directory_.empty()) << "no fresh folder for " << name;
    ASSERT_TRUE(SetCurrentDirectoryA(directory_.c_str())) << directory_;
}

void PluginTest::TearDown() {
    host.UnloadPlugin();
    // Windows does not remove a directory that is a process's current one, so this comes before
    // the removal.
    SetCurrentDirectoryA(previous_.c_str());
    std::error_code ignored;
    // With the error code passed, a file that cannot be deleted leaves the folder behind instead
    // of throwing.
    std::filesystem::remove_all(directory_, ignored);
}

void PluginTest::StartPlugin() {
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    if (host.Queries()) {
        ASSERT_TRUE(host.Query());
    }
    ASSERT_TRUE(host.Load());
}

void PluginTest::StartPlaying(const std::vector<std::string>& plugins) {
    std::string why;
    ASSERT_TRUE(ReadyToPlay(host, plugins, &why)) << why;
}

std::vector<std::string> PluginTest::LogLines() const {
    return substitute::ReadLogLines();
}

std::vector<std::string> PluginTest::LogLinesSince(std::size_t count) const {
    const std::vector<std::string> lines = LogLines();
    // The clamp keeps the start inside the vector: with 8 lines and a count of 10 the result is
    // empty.
    return {lines.begin() + static_cast<long>(std::min(count, lines.size())), lines.end()};
}

void PluginTest::RestoreBuffer(const Buffer& slots) {
    host.LoadRecords({DataRecord(slots)});
    host.ClearGains();
}

Buffer PluginTest::SavedBuffer(const std::string& file) {
    Buffer slots{};
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value.
    EXPECT_TRUE(SaveAndRead(host, file, slots));
    return slots;
}

Buffer PluginTest::SavedBuffer() {
    Buffer slots{};
    EXPECT_TRUE(SaveAndRead(host, slots));
    return slots;
}

std::string Show(float f) {
    char text[48];
    // Nine significant digits tell any two finite floats apart; the bits also separate NaN
    // payloads.
    std::snprintf(text, sizeof text, "0x%08X (%.9g)", static_cast<unsigned>(Bits(f)),
                  static_cast<double>(f));
    return text;
}

std::string SeedName(const ::testing::TestParamInfo<unsigned>& info) {
    return "seed_" + std::to_string(info.param);
}

long long Count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

std::vector<std::string> Names(const std::vector<substitute::Call>& calls) {
    std::vector<std::string> names;
    for (const substitute::Call& c : calls) {
        names.push_back(c.what);
    }
    return names;
}

std::string ReadWhole(const std::string& path) {
    // Binary mode keeps carriage returns as they are in the file.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace norvale_test
