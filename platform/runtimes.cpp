// The game runtimes served, one row each, in ascending order: where each puts what the plugin
// reaches, as offsets from the game module's base. Everything else about the game is the same on
// all of them but for the VR edition's two differences in form (its row in kOtherForms). The
// other store's builds carry 1 in the lowest four bits of the runtime and have addresses of their
// own, not those of the same version of the first store; the VR edition's host uses the same bit
// as its own mark, so runtimes are compared as whole values.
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
    // 1.4.15 of the VR edition
    {0x010400F1, 0x2FEB9F0, 0x1F82AD8, 0x1F83200, 0x1F81900, 0xC6DB20, 0xF1A3B0, 0xC3D0E0,
     0xC3D3E0, 0x129E220, 0x129E470, 0x129A6C0, 0x129A720, 0x126F1C0,
     0x129DC10, 0x129DD90, 0x129DCF0, 0x129DD10},
    // 1.5.50
    {0x01050320, 0x2F4DEF8, 0x1EE5428, 0x1EE5B20, 0x1EE4280, 0xC28930, 0xEBDE90, 0xC02450,
     0xC02750, 0x1268050, 0x12682A0, 0x125BD40, 0x125BDA0, 0x124E0E0,
     0x1267A40, 0x1267BC0, 0x1267B20, 0x1268610},
    // 1.5.97, the last of the 1.5 line
    {0x01050610, 0x2F26EF8, 0x1EBE428, 0x1EBEB20, 0x1EBD280, 0xC28BF0, 0xEBE150, 0xC02260,
     0xC02560, 0x1250C80, 0x1250ED0, 0x1244970, 0x12449D0, 0x1236D10,
     0x1250670, 0x12507F0, 0x1250750, 0x1250770},
    // 1.6.318
    {0x010613E0, 0x2FC19C8, 0x1F58C28, 0x1F59320, 0x1F57A80, 0xC4E920, 0xF044A0, 0xC26F00,
     0xC27350, 0x1379C20, 0x1379E70, 0x136E1D0, 0x136E240, 0x13613E0,
     0x1379540, 0x1379740, 0x1379620, 0x1379640},
    // 1.6.323
    {0x01061430, 0x2FC19C8, 0x1F58C28, 0x1F59320, 0x1F57A80, 0xC4E840, 0xF043C0, 0xC26E20,
     0xC27270, 0x1379B80, 0x1379DD0, 0x136E130, 0x136E1A0, 0x1361340,
     0x13794A0, 0x13796A0, 0x1379580, 0x13795A0},
    // 1.6.342
    {0x01061560, 0x2FC2B68, 0x1F59DA8, 0x1F5A4A0, 0x1F58C00, 0xC4F850, 0xF053B0, 0xC27E30,
     0xC28280, 0x137AAA0, 0x137ACF0, 0x136F050, 0x136F0C0, 0x1362260,
     0x137A3C0, 0x137A5C0, 0x137A4A0, 0x137A4C0},
    // 1.6.353
    {0x01061610, 0x2FC2B68, 0x1F59DA8, 0x1F5A4A0, 0x1F58C00, 0xC4F780, 0xF05300, 0xC27D60,
     0xC281B0, 0x137AB30, 0x137AD80, 0x136F0E0, 0x136F150, 0x13622F0,
     0x137A450, 0x137A650, 0x137A530, 0x137A550},
    // 1.6.629
    {0x01062750, 0x2FC1B78, 0x1F58138, 0x1F58820, 0x1F56F80, 0xC61430, 0xF16FB0, 0xC39A10,
     0xC39E60, 0x13783C0, 0x1378610, 0x136C970, 0x136C9E0, 0x135FB80,
     0x1377CE0, 0x1377EE0, 0x1377DC0, 0x1377DE0},
    // 1.6.640
    {0x01062800, 0x2FC1B78, 0x1F58138, 0x1F58820, 0x1F56F80, 0xC61360, 0xF16EE0, 0xC39940,
     0xC39D90, 0x13782F0, 0x1378540, 0x136C8A0, 0x136C910, 0x135FAB0,
     0x1377C10, 0x1377E10, 0x1377CF0, 0x1377D10},
    // 1.6.659 of the other store
    {0x01062931, 0x2FBBB58, 0x1F52138, 0x1F52820, 0x1F50F80, 0xC60AC0, 0xF16620, 0xC390A0,
     0xC394F0, 0x1373570, 0x13737C0, 0x1367B20, 0x1367B90, 0x135AD30,
     0x1372E90, 0x1373090, 0x1372F70, 0x1372F90},
    // 1.6.1126
    {0x01064660, 0x316E198, 0x20E9020, 0x20E9700, 0x35D7E70, 0xCE7A70, 0xF9E970, 0xCBF170,
     0xCBF5C0, 0x14356D0, 0x1435920, 0x1429DD0, 0x1429E40, 0x141CFE0,
     0x1434FF0, 0x14351F0, 0x14350D0, 0x14350F0},
    // 1.6.1127
    {0x01064670, 0x316E198, 0x20E9020, 0x20E9700, 0x35D7E70, 0xCE7C50, 0xF9EB70, 0xCBF350,
     0xCBF7A0, 0x14358D0, 0x1435B20, 0x1429FD0, 0x142A040, 0x141D1E0,
     0x14351F0, 0x14353F0, 0x14352D0, 0x14352F0},
    // 1.6.1130
    {0x010646A0, 0x316E198, 0x20E9020, 0x20E9700, 0x35D7E70, 0xCE7D90, 0xF9EC90, 0xCBF490,
     0xCBF8E0, 0x14359F0, 0x1435C40, 0x142A0F0, 0x142A160, 0x141D300,
     0x1435310, 0x1435510, 0x14353F0, 0x1435410},
    // 1.6.1170: the other store's 1.6.1170 (0x01064921) has no host release, so no row
    {0x01064920, 0x31874F8, 0x20F6320, 0x20F6A00, 0x35F11E0, 0xCEC5D0, 0xFA37B0, 0xCC40C0,
     0xCC4510, 0x143E0E0, 0x143E330, 0x14327E0, 0x1432850, 0x14259F0,
     0x143DA00, 0x143DC00, 0x143DAE0, 0x143DB00},
    // 1.6.1179 of the other store
    {0x010649B1, 0x3188918, 0x20F7720, 0x20F7E00, 0x35F23C0, 0xCEDFF0, 0xFA52B0, 0xCC5B80,
     0xCC5FD0, 0x143F180, 0x143F3D0, 0x1433880, 0x14338F0, 0x1426A90,
     0x143EAA0, 0x143ECA0, 0x143EB80, 0x143EBA0},
    // 1.7.99
    {0x01070630, 0x3230778, 0x219DED8, 0x219E5C0, 0x369A810, 0xEB0D30, 0x11692D0, 0xCDDFF0,
     0xCDE440, 0x14A9E90, 0x14AA0E0, 0x149E590, 0x149E600, 0x14917A0,
     0x14A97B0, 0x14A99B0, 0x14A9890, 0x14A98B0},
};
// clang-format on

// The flat game's records, and the runtimes whose records take another form.
constexpr RecordForm kFlatForm{0, kActorEntry_AdvanceSkill, PluginLists::kFullAndLight};
constexpr RecordForm kOtherForms[] = {
    // 1.4.15 of the VR edition: two class-table entries more before AdvanceSkill, and one list of
    // loaded game plugins, of a fixed form; it knows no light plugins.
    {0x010400F1, kActorEntry_AdvanceSkill_VR, PluginLists::kOneFixed},
};

constexpr bool RowsAscend() {
    for (std::size_t i = 1; i < std::size(kRuntimes); ++i) {
        if (!(kRuntimes[i - 1].runtimeVersion < kRuntimes[i].runtimeVersion)) {
            return false;
        }
    }
    return true;
}
static_assert(RowsAscend());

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

constexpr bool EveryOtherFormIsAQueriedRuntimeServed() {
    for (const RecordForm& form : kOtherForms) {
        if (RowOf(form.runtimeVersion) == nullptr) {
            return false;
        }
        for (const u32 later : kLaterLineRuntimes) {
            if (later == form.runtimeVersion) {
                return false;
            }
        }
    }
    return true;
}
// The VR edition's host asks the query, and its runtime is no part of the version record.
static_assert(EveryOtherFormIsAQueriedRuntimeServed());

// No runtime yet: every address is the base itself, which holds no code, so a call before the
// query faults at once rather than somewhere plausible. No game pointer is read before the
// query either: every callback that reads one is registered by the load, after the query's work.
constexpr RuntimeOffsets kNoRuntime{};
const RuntimeOffsets* gRuntime = &kNoRuntime;
const RecordForm* gForm = &kFlatForm;

const RecordForm& FormOf(u32 runtimeVersion) {
    for (const RecordForm& form : kOtherForms) {
        if (form.runtimeVersion == runtimeVersion) {
            return form;
        }
    }
    return kFlatForm;
}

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
    gForm = &FormOf(runtimeVersion);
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

const RecordForm& Form() {
    return *gForm;
}

} // namespace norvale
