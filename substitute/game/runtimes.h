// The runtimes the substitute game can be: where each puts the objects and code the plugin
// reaches, as offsets from the game's base. The substitute's own figures, so that a wrong digit
// in the plugin's table shows as a plugin that misses the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace substitute {

// How the game's data handler holds the loaded game plugins.
enum class PluginListForm {
    // Two lists, the light-flagged plugins' after the others': each a pointer to an array of
    // record pointers, then its u32 count.
    kTwoLists,
    // The VR edition's one list, which knows no light plugins: a u32 count, 4 bytes of padding,
    // then up to 255 record pointers inline.
    kOneFixedList,
};

struct GameLayout {
    std::uint32_t runtime; // as the host reports it; the other store's builds end in 1
    const char* name;      // as players know it, without the store
    // 8-byte locations holding the player character, data handler and menu manager pointers
    std::uintptr_t playerCharacter;
    std::uintptr_t dataHandler;
    std::uintptr_t menuManager;
    std::uintptr_t heap; // the game heap object, handed to heap allocate and free
    // code
    std::uintptr_t gameStringConstruct;
    std::uintptr_t isMenuOpen;
    std::uintptr_t heapAllocate;
    std::uintptr_t heapFree;
    std::uintptr_t nativeFunctionInit;
    std::uintptr_t nativeFunctionTeardown;
    std::uintptr_t argumentOffset;
    std::uintptr_t argumentAccess;
    std::uintptr_t scriptValueReset;
    std::uintptr_t nativeEntry6;
    std::uintptr_t nativeEntry15;
    std::uintptr_t nativeEntry16;
    std::uintptr_t nativeEntry18;
    // the records' form
    std::size_t advanceSkillEntry; // in the table of the actors' class
    PluginListForm pluginLists;
};

// Every layout the substitute game knows, in ascending order of the runtime.
const std::vector<GameLayout>& GameLayouts();
// The layout of `runtime`, or null for a runtime the substitute game does not know.
const GameLayout* FindGameLayout(std::uint32_t runtime);

} // namespace substitute
