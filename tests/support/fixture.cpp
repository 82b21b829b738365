// The per-test working directory and the usual ways of starting the plugin.
#include "support/fixture.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace norvale_test {

void PluginTest::SetUp() {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    previous_ = cwd;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    directory_ = std::string(temp) + "norvale-" + std::to_string(GetCurrentProcessId()) + "-" +
                 name.substr(0, 80);
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    ASSERT_TRUE(SetCurrentDirectoryA(directory_.c_str())) << directory_;
}

void PluginTest::TearDown() {
    host.UnloadPlugin();
    SetCurrentDirectoryA(previous_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void PluginTest::WriteIni(const std::string& text) {
    std::filesystem::create_directories("Data/SKSE/Plugins");
    std::ofstream("Data/SKSE/Plugins/Norvale.ini", std::ios::binary) << text;
}

void PluginTest::StartPlugin() {
    ASSERT_TRUE(host.LoadPlugin()) << host.LastError();
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.Load());
}

void PluginTest::StartPlaying(const std::vector<std::string>& plugins) {
    StartPlugin();
    host.SetLoadedPlugins(plugins);
    host.DataLoaded();
    ASSERT_TRUE(host.RegisterPapyrus());
}

std::vector<std::string> PluginTest::LogLines() const { return substitute::ReadLogLines(); }

} // namespace norvale_test
