// What every test of the plugin stands on: a fresh working directory of its own (the log and
// the settings file are relative paths), a substitute host and game, and the small pieces that
// the test files share for their checks and their failure messages.
#pragma once

#include "substitute/host/substitute.h"
#include "support/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norvale_test {

// The log of a plugin that a host has loaded, queried and started, and nothing more: the host's
// PostLoad and PostPostLoad messages follow the load entry.
inline const std::vector<std::string> kStartLines = {
    "SKSEPlugin_Query begin",   "SKSEPlugin_Query end",     "SKSEPlugin_Load begin",
    "SKSEPlugin_Load end",      "Messaging_Callback begin", "Messaging_Callback end",
    "Messaging_Callback begin", "Messaging_Callback end"};

// Writes "Data\SKSE\Plugins\Norvale.ini" in the working directory.
void WriteIni(const std::string& text);
// The plugin loaded, queried and started, `plugins` loaded, data loaded and Papyrus registered:
// ready for play. False, with the step that failed in `why`. For code outside a test case (a
// child process); a test case uses PluginTest::StartPlaying.
bool ReadyToPlay(substitute::Substitute& host, const std::vector<std::string>& plugins,
                 std::string* why);

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void WriteIni(const std::string& text) { norvale_test::WriteIni(text); }
    // The plugin started as a host starts it: load, query (1.5 host only), load entry. Fails
    // the test if not.
    void StartPlugin();
    // ReadyToPlay, with "Norvale.esp" loaded unless told otherwise. Fails the test if not.
    void StartPlaying(const std::vector<std::string>& plugins = {"Norvale.esp"});
    std::vector<std::string> LogLines() const;
    // The lines after the first `count`: what the log gained since it held `count` lines.
    std::vector<std::string> LogLinesSince(std::size_t count) const;
    const std::string& Directory() const { return directory_; }

    // The AdvanceSkill entry of the actors' table as it is now, and the game's own function
    // that it holds until the interception is installed.
    void* AdvanceSkillEntry() { return *host.AdvanceSkillSlot(); }
    void* GameAdvanceSkillEntry() { return reinterpret_cast<void*>(host.GameAdvanceSkill()); }

    // Restores the buffer as a loaded save does, and forgets the gains recorded so far, so that
    // Gains() shows only what comes next.
    void RestoreBuffer(const Buffer& slots);
    // The buffer as a save into `file` writes it. When the save is not exactly one "DATA"
    // version-1 record of 72 bytes the test fails, saying what the save held, and every slot
    // is +0.0.
    Buffer SavedBuffer(const std::string& file);
    // The same with the save made in memory: no file is written.
    Buffer SavedBuffer();

    substitute::Substitute host;

  private:
    std::string directory_;
    std::string previous_;
};

// The bits of a float, for comparisons that must be exact.
inline std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float FromBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// A float as its bits and its value, "0x41200000 (10)": two floats compare equal as text only
// when they are the same bits, and a failure shows both forms.
std::string Show(float f);

// The name of a case of a seeded random test: "seed_<seed>".
std::string SeedName(const ::testing::TestParamInfo<unsigned>& info);

// How many of `lines` are exactly `line`.
long long Count(const std::vector<std::string>& lines, const std::string& line);

// The names of `calls`, in order.
std::vector<std::string> Names(const std::vector<substitute::Call>& calls);

// The bytes of a whole file; empty when there is none.
std::string ReadWhole(const std::string& path);

} // namespace norvale_test
