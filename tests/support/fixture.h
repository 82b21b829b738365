// What every test of the plugin stands on: a fresh working directory of its own (the log and
// the settings file are relative paths) and a substitute host and game.
#pragma once

#include "substitute/substitute.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norvale_test {

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "Data\SKSE\Plugins\Norvale.ini" in the working directory.
    void WriteIni(const std::string& text);
    // The plugin started as a host starts it: load, query, load entry. Fails the test if not.
    void StartPlugin();
    // StartPlugin, "Norvale.esp" loaded, data loaded, Papyrus registered: ready for play.
    void StartPlaying(const std::vector<std::string>& plugins = {"Norvale.esp"});
    std::vector<std::string> LogLines() const;
    const std::string& Directory() const { return directory_; }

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

} // namespace norvale_test
