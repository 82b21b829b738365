// The game runtimes served, one row each: where each puts what the plugin reaches, as offsets
// from the game module's base. Everything else about the game is the same on all of them.
#include "platform/platform.h"

#include <iterator>

extern "C" {
// Read by the tail jumps into the game's native-function entries (game.cpp): zero until a
// runtime is chosen, as no native-function object exists before then.
std::uintptr_t norvale_gameNativeEntryTargets[4] = {};
}

namespace norvale {
namespace {

// clang-format off
constexpr RuntimeOffsets kRuntimes[] = {
    // 1.5.50
    {0x01050320, 0x2F4DEF8, 0x1EE5428, 0x1EE5B20, 0x1EE4280, 0xC28930, 0xEBDE90, 0xC02450,
     0xC02750, 0x1268050, 0x12682A0, 0x125BD40, 0x125BDA0, 0x124E0E0,
     0x1267A40, 0x1267BC0, 0x1267B20, 0x1268610},
    // 1.5.97, the last of the 1.5 line
    {0x01050610, 0x2F26EF8, 0x1EBE428, 0x1EBEB20, 0x1EBD280, 0xC28BF0, 0xEBE150, 0xC02260,
     0xC02560, 0x1250C80, 0x1250ED0, 0x1244970, 0x12449D0, 0x1236D10,
     0x1250670, 0x12507F0, 0x1250750, 0x1250770},
    // 1.6.640, the later line
    {0x01062800, 0x2FC1B78, 0x1F58138, 0x1F58820, 0x1F56F80, 0xC61360, 0xF16EE0, 0xC39940,
     0xC39D90, 0x13782F0, 0x1378540, 0x136C8A0, 0x136C910, 0x135FAB0,
     0x1377C10, 0x1377E10, 0x1377CF0, 0x1377D10},
    // 1.6.1170 of one store only: the other store's build (0x01064921) has other addresses
    {0x01064920, 0x31874F8, 0x20F6320, 0x20F6A00, 0x35F11E0, 0xCEC5D0, 0xFA37B0, 0xCC40C0,
     0xCC4510, 0x143E0E0, 0x143E330, 0x14327E0, 0x1432850, 0x14259F0,
     0x143DA00, 0x143DC00, 0x143DAE0, 0x143DB00},
    // 1.7.99
    {0x01070630, 0x3230778, 0x219DED8, 0x219E5C0, 0x369A810, 0xEB0D30, 0x11692D0, 0xCDDFF0,
     0xCDE440, 0x14A9E90, 0x14AA0E0, 0x149E590, 0x149E600, 0x14917A0,
     0x14A97B0, 0x14A99B0, 0x14A9890, 0x14A98B0},
};
// clang-format on

constexpr const RuntimeOffsets* RowOf(u32 runtimeVersion) {
    for (const RuntimeOffsets& row : kRuntimes) {
        if (row.runtimeVersion == runtimeVersion) {
            return &row;
        }
    }
    return nullptr;
}

constexpr bool EveryLaterLineRuntimeHasARow() {
    for (const u32 runtime : kLaterLineRuntimes) {
        if (RowOf(runtime) == nullptr) {
            return false;
        }
    }
    return true;
}
// The later host loads the plugin on each runtime its version record names.
static_assert(EveryLaterLineRuntimeHasARow());
static_assert(std::size(kLaterLineRuntimes) <
              sizeof(PluginVersionData::compatibleVersions) / sizeof(u32));

// No runtime yet: every address is the base itself, which holds no code, so a call before the
// query faults at once rather than somewhere plausible. No game pointer is read before the
// query either: every callback that reads one is registered by the load, after the query's work.
constexpr RuntimeOffsets kNoRuntime{};
const RuntimeOffsets* gRuntime = &kNoRuntime;

} // namespace

const RuntimeOffsets* FindRuntime(u32 runtimeVersion) {
    return RowOf(runtimeVersion);
}

bool SelectRuntime(u32 runtimeVersion) {
    const RuntimeOffsets* const row = FindRuntime(runtimeVersion);
    if (row == nullptr) {
        return false;
    }
    gRuntime = row;
    // The jumps read these slots; no native-function object exists yet, so no jump is under way.
    const std::uintptr_t targets[] = {row->nativeEntry6, row->nativeEntry15, row->nativeEntry16,
                                      row->nativeEntry18};
    static_assert(std::size(targets) == std::size(norvale_gameNativeEntryTargets));
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        norvale_gameNativeEntryTargets[i] = GameBase() + targets[i];
    }
    return true;
}

const RuntimeOffsets& Runtime() {
    return *gRuntime;
}

} // namespace norvale
