// The game pointers read at the chosen runtime's offsets from its base, and the lookup of a loaded
// game plugin.
#include "platform/platform.h"
#include "rules/rules.h"

namespace norvale {
namespace {

// The first of `count` plugin records at `files` named `name`, or null.
const void* FirstNamed(const unsigned char* const* files, u32 count, const char* name) {
    for (u32 i = 0; i < count; ++i) {
        const unsigned char* file = files[i];
        if (file != nullptr &&
            rules::EqualsIgnoringAsciiCase(
                reinterpret_cast<const char*>(file + kPluginRecord_FileName), name)) {
            return file;
        }
    }
    return nullptr;
}

// One of the flat game's lists: at `arrayAt` a pointer to an array of pointers to plugin
// records, at `countAt` its u32 count.
const void* LookupInPluginList(const DataHandler* handler, std::size_t arrayAt, std::size_t countAt,
                               const char* name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(handler);
    const auto* files = *reinterpret_cast<const unsigned char* const* const*>(bytes + arrayAt);
    const u32 count = *reinterpret_cast<const u32*>(bytes + countAt);
    return FirstNamed(files, count, name);
}

// The VR edition's one list: the count, then the record pointers inline. A count above the
// array's slots is read no further than its last slot: what follows it is no record pointer.
const void* LookupInFixedList(const DataHandler* handler, const char* name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(handler);
    const auto* files =
        reinterpret_cast<const unsigned char* const*>(bytes + kDataHandler_FixedPlugins);
    const u32 held = *reinterpret_cast<const u32*>(bytes + kDataHandler_FixedPluginCount);
    return FirstNamed(files, held < kFixedPluginSlots ? held : kFixedPluginSlots, name);
}

} // namespace

Actor* CurrentPlayerCharacter() {
    return *GameAddress<Actor**>(Runtime().playerCharacter);
}

DataHandler* CurrentDataHandler() {
    return *GameAddress<DataHandler**>(Runtime().dataHandler);
}

MenuManager** MenuManagerLocation() {
    return GameAddress<MenuManager**>(Runtime().menuManager);
}

void* const* AdvanceSkillSlot(const Actor* actor) {
    return actor->table + Form().advanceSkillEntry;
}

const void* LookupLoadedPlugin(const DataHandler* handler, const char* name) {
    if (Form().pluginLists == PluginLists::kOneFixed) {
        return LookupInFixedList(handler, name);
    }
    const void* full =
        LookupInPluginList(handler, kDataHandler_PluginArray, kDataHandler_PluginCount, name);
    return full != nullptr ? full
                           : LookupInPluginList(handler, kDataHandler_LightPluginArray,
                                                kDataHandler_LightPluginCount, name);
}

} // namespace norvale
