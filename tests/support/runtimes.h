// The game runtimes served, as the tests know them: figures of the tests' own, typed from the
// host's releases, so that a wrong digit in the plugin's table or in the substitute game's shows
// as a plugin that misses the game.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace norvale_test {

struct ServedRuntime {
    const char* name;         // as players know it, with the store or edition where it matters
    std::uint32_t version;    // as the host reports it; the other store's builds end in 1
    std::uint64_t heap;       // the game heap object's offset, where a freed object goes back to
    bool queried;             // its host asks the query (the 1.5 line's, the VR edition's)
    std::size_t advanceSkill; // AdvanceSkill's entry in the table of the actors' class
};

// clang-format off
inline constexpr ServedRuntime kServedRuntimes[] = {
    // The VR edition: its own host, which asks the query, and two entries more before AdvanceSkill.
    {"1.4.15 of the VR edition",   0x010400F1, 0x1F81900, true,  249},
    {"1.5.50",                     0x01050320, 0x1EE4280, true,  247},
    {"1.5.97",                     0x01050610, 0x1EBD280, true,  247},
    {"1.6.318",                    0x010613E0, 0x1F57A80, false, 247},
    {"1.6.323",                    0x01061430, 0x1F57A80, false, 247},
    {"1.6.342",                    0x01061560, 0x1F58C00, false, 247},
    {"1.6.353",                    0x01061610, 0x1F58C00, false, 247},
    {"1.6.629",                    0x01062750, 0x1F56F80, false, 247},
    {"1.6.640",                    0x01062800, 0x1F56F80, false, 247},
    {"1.6.659 of the other store", 0x01062931, 0x1F50F80, false, 247},
    {"1.6.1126",                   0x01064660, 0x35D7E70, false, 247},
    {"1.6.1127",                   0x01064670, 0x35D7E70, false, 247},
    {"1.6.1130",                   0x010646A0, 0x35D7E70, false, 247},
    {"1.6.1170",                   0x01064920, 0x35F11E0, false, 247},
    {"1.6.1179 of the other store", 0x010649B1, 0x35F23C0, false, 247},
    {"1.7.99",                     0x01070630, 0x369A810, false, 247},
};
// clang-format on

// How GoogleTest shows a case's runtime when it fails.
inline void PrintTo(const ServedRuntime& runtime, std::ostream* out) {
    *out << runtime.name;
}

// A test case's name for a runtime: "runtime_1_6_659_of_the_other_store".
inline std::string RuntimeCaseName(const ::testing::TestParamInfo<ServedRuntime>& info) {
    std::string name = std::string("runtime_") + info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

} // namespace norvale_test
