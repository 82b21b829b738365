// The game plugin file Norvale.esp, made as bytes from a description: the header record with its
// masters, and one top group of quests, each with its scripts, their properties and its reference
// aliases. Its own code, not the reader's.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace companion::plugin_writer {

// An object property's value in object format 2: an alias of a quest (-1: none) and a form id,
// as the file gives it (its top byte the index in the master list).
struct ObjectValue {
    std::int16_t alias = -1;
    std::uint32_t formId = 0;
};

// A property's value. Its type code in the file follows from what it holds: 1 object, 2 String,
// 3 Int, 4 Float, 5 Bool, and 11 to 15 an array of the same five.
using PropertyValue =
    std::variant<ObjectValue, std::string, std::int32_t, float, bool, std::vector<ObjectValue>,
                 std::vector<std::string>, std::vector<std::int32_t>, std::vector<float>,
                 std::vector<bool>>;

struct Property {
    std::string name;
    PropertyValue value;
    std::uint8_t status = 1; // edited
};

// A script attached to a quest or to one of its aliases.
struct Script {
    std::string name; // its .pex file's name, without extension
    std::vector<Property> properties;
    std::uint8_t status = 0; // local
};

// A reference alias filled with a forced reference.
struct ReferenceAlias {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t flags = 0;
    std::uint32_t forcedReference = 0; // a form id as the file gives it
    std::vector<Script> scripts;
};

struct Quest {
    std::uint32_t objectId = 0x800; // the form id's low 24 bits; the top byte is the file's index
    std::string editorId;
    std::string name;
    std::uint16_t flags = 0x0101; // starts with the game (0x0001) and runs once (0x0100)
    std::uint8_t priority = 0;
    std::uint32_t type = 0;
    std::vector<Script> scripts;
    std::vector<ReferenceAlias> aliases;
};

struct Plugin {
    std::string author = "Norvale";
    std::string description; // none when empty
    std::vector<std::string> masters;
    bool light = true; // flag 0x200: no full load-order slot, object ids in 0x800..0xFFF
    std::vector<Quest> quests;
};

// Norvale.esp of the releases before the menu: the sleep quest alone, no master.
Plugin NorvaleEsp();

// Norvale.esp as the build writes it, with the configuration menu: the game's base master, the
// sleep quest unchanged, and the menu quest whose player alias registers the menu again after every
// load.
Plugin NorvaleEspWithMenu();

// The whole file, the same bytes for the same description. Throws std::invalid_argument for a
// description the format cannot hold (an object id outside the plugin's range, two records or
// two aliases of one id, a text with a zero byte inside, a name or list too long for its count).
std::vector<unsigned char> Write(const Plugin& plugin);

} // namespace companion::plugin_writer
