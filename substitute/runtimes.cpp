// The substitute game's layouts, written from the game's own figures for each runtime.
#include "substitute/runtimes.h"

namespace substitute {

const std::vector<GameLayout>& GameLayouts() {
    // clang-format off
    static const std::vector<GameLayout> layouts = {
        {0x01050320, "1.5.50",
         0x2F4DEF8, 0x1EE5428, 0x1EE5B20, 0x1EE4280,
         0xC28930, 0xEBDE90, 0xC02450, 0xC02750, 0x1268050, 0x12682A0, 0x125BD40, 0x125BDA0,
         0x124E0E0, 0x1267A40, 0x1267BC0, 0x1267B20, 0x1268610},
        {0x01050610, "1.5.97",
         0x2F26EF8, 0x1EBE428, 0x1EBEB20, 0x1EBD280,
         0xC28BF0, 0xEBE150, 0xC02260, 0xC02560, 0x1250C80, 0x1250ED0, 0x1244970, 0x12449D0,
         0x1236D10, 0x1250670, 0x12507F0, 0x1250750, 0x1250770},
    };
    // clang-format on
    return layouts;
}

const GameLayout* FindGameLayout(std::uint32_t runtime) {
    for (const GameLayout& layout : GameLayouts()) {
        if (layout.runtime == runtime) {
            return &layout;
        }
    }
    return nullptr;
}

} // namespace substitute
