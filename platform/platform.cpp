// The game's binding: its module base and the pointers read at fixed offsets from it.
#include "platform/platform.h"

#include <windows.h>

namespace {
std::uintptr_t MainExecutableBase() noexcept {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}
} // namespace

// Taken once at module load: the game's executable never moves while it runs.
std::uintptr_t norvale_gameBase = MainExecutableBase();

namespace norvale {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

Actor* CurrentPlayerCharacter() {
    return *GameAddress<Actor**>(offsets::PlayerCharacter);
}

DataHandler* CurrentDataHandler() {
    return *GameAddress<DataHandler**>(offsets::DataHandler);
}

MenuManager** MenuManagerLocation() {
    return GameAddress<MenuManager**>(offsets::MenuManager);
}

const void* LookupLoadedPlugin(const DataHandler* handler, const char* name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(handler);
    const auto* files =
        *reinterpret_cast<const unsigned char* const* const*>(bytes + kDataHandler_PluginArray);
    const u32 count = *reinterpret_cast<const u32*>(bytes + kDataHandler_PluginCount);
    for (u32 i = 0; i < count; ++i) {
        const unsigned char* file = files[i];
        if (file != nullptr &&
            EqualsIgnoringAsciiCase(reinterpret_cast<const char*>(file + kPluginRecord_FileName),
                                    name)) {
            return file;
        }
    }
    return nullptr;
}

} // namespace norvale
