// Writes the game plugin file: little-endian throughout, each record's data size and the group's
// size counted from the bytes actually written, so they cannot disagree with them.
#include "companion/plugin_writer/plugin_writer.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>

namespace companion::plugin_writer {

namespace {

using Bytes = std::vector<unsigned char>;

// The first object id a plugin may use (lower ones are the engine's built-in forms); a light
// plugin keeps to 0x800..0xFFF, any other to the 24 bits below the file's index.
constexpr std::uint32_t kFirstObjectId = 0x800;
constexpr std::uint32_t kLastLightObjectId = 0xFFF;
constexpr std::uint32_t kLastObjectId = 0xFFFFFF;
// The file's own index is its master count, in the form id's top byte; 0xFF is no file's.
constexpr std::size_t kMostMasters = 0xFE;
constexpr std::uint32_t kLightFlag = 0x200;
constexpr std::uint16_t kFormVersion = 44;
// The script attachment's version and object format, for the quest's and each alias's scripts.
constexpr unsigned kVmadVersion = 5;
constexpr unsigned kObjectFormat = 2;
constexpr unsigned kQuestPartVersion = 2;

[[noreturn]] void Refuse(const std::string& what) {
    throw std::invalid_argument(what);
}

void U8(Bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value));
}
void U16(Bytes& out, unsigned value) {
    U8(out, value & 0xFF);
    U8(out, (value >> 8) & 0xFF);
}
void U32(Bytes& out, std::uint32_t value) {
    U16(out, value & 0xFFFF);
    U16(out, value >> 16);
}
void Type(Bytes& out, const char (&type)[5]) {
    out.insert(out.end(), type, type + 4);
}
void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// A count or a length held in a u16, refused when it does not fit rather than cut.
void Count16(Bytes& out, std::size_t count, const std::string& what) {
    if (count > 0xFFFF) {
        Refuse(what + " holds " + std::to_string(count) + ", more than a u16 counts");
    }
    U16(out, static_cast<unsigned>(count));
}

void Field(Bytes& out, const char (&type)[5], const Bytes& data) {
    Type(out, type);
    Count16(out, data.size(), std::string("the field ") + type);
    Append(out, data);
}

// Text that ends at its terminator: a zero inside it would end it early for the game.
Bytes ZeroTerminated(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos) {
        Refuse(std::string(what) + " holds a zero byte");
    }
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// A u16-counted name or text, with no terminator.
void Counted(Bytes& out, const std::string& text, const std::string& what) {
    Count16(out, text.size(), what);
    out.insert(out.end(), text.begin(), text.end());
}

Bytes Record(const char (&type)[5], std::uint32_t flags, std::uint32_t formId, const Bytes& data) {
    Bytes out;
    Type(out, type);
    U32(out, static_cast<std::uint32_t>(data.size()));
    U32(out, flags);
    U32(out, formId);
    U16(out, 0); // time stamp
    U16(out, 0); // version control
    U16(out, kFormVersion);
    U16(out, 0);
    Append(out, data);
    return out;
}

Bytes TopGroup(const char (&label)[5], const Bytes& records) {
    Bytes out;
    Type(out, "GRUP");
    U32(out, static_cast<std::uint32_t>(24 + records.size()));
    Type(out, label);
    U32(out, 0); // top group
    U16(out, 0);
    U16(out, 0);
    U32(out, 0);
    Append(out, records);
    return out;
}

// ---- the script attachment (VMAD)

void Element(Bytes& out, const ObjectValue& value) {
    U16(out, 0);
    U16(out, static_cast<std::uint16_t>(value.alias));
    U32(out, value.formId);
}
void Element(Bytes& out, const std::string& value) {
    Counted(out, value, "a String value");
}
void Element(Bytes& out, std::int32_t value) {
    U32(out, static_cast<std::uint32_t>(value));
}
void Element(Bytes& out, float value) {
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    U32(out, bits);
}
void Element(Bytes& out, bool value) {
    U8(out, value ? 1 : 0);
}
// An array: its u32 element count, then the elements as one value each is written.
template <typename T> void Element(Bytes& out, const std::vector<T>& elements) {
    if (elements.size() > 0xFFFFFFFFu) {
        Refuse("an array longer than a u32 counts");
    }
    U32(out, static_cast<std::uint32_t>(elements.size()));
    for (const auto& element : elements) {
        Element(out, element);
    }
}

// The type code, the status, then the value.
void Value(Bytes& out, const Property& property) {
    // The variant's alternatives are in the order of their type codes: 1 to 5, then 11 to 15.
    const std::size_t index = property.value.index();
    U8(out, static_cast<unsigned>(index < 5 ? index + 1 : index + 6));
    U8(out, property.status);
    std::visit([&](const auto& held) { Element(out, held); }, property.value);
}

void Scripts(Bytes& out, const std::vector<Script>& scripts, const std::string& whose) {
    Count16(out, scripts.size(), whose + "'s script list");
    for (const Script& script : scripts) {
        if (script.name.empty()) {
            Refuse(whose + " has a script with no name");
        }
        Counted(out, script.name, "the script name " + script.name);
        U8(out, script.status);
        Count16(out, script.properties.size(), "the script " + script.name + "'s property list");
        for (const Property& property : script.properties) {
            if (property.name.empty()) {
                Refuse("the script " + script.name + " has a property with no name");
            }
            Counted(out, property.name, "the property name " + property.name);
            Value(out, property);
        }
    }
}

bool HasScripts(const Quest& quest) {
    bool any = !quest.scripts.empty();
    for (const ReferenceAlias& alias : quest.aliases) {
        any = any || !alias.scripts.empty();
    }
    return any;
}

// The quest's scripts, then the quest's part: no fragments, and each alias that has scripts as an
// object value of the quest itself, with its own version, object format and scripts.
Bytes ScriptAttachment(const Quest& quest, std::uint32_t formId) {
    Bytes out;
    U16(out, kVmadVersion);
    U16(out, kObjectFormat);
    Scripts(out, quest.scripts, "the quest " + quest.editorId);
    U8(out, kQuestPartVersion);
    U16(out, 0); // fragments
    U16(out, 0); // fragments' file name: empty
    std::size_t withScripts = 0;
    for (const ReferenceAlias& alias : quest.aliases) {
        withScripts += alias.scripts.empty() ? 0U : 1U;
    }
    Count16(out, withScripts, "the quest " + quest.editorId + "'s list of aliases with scripts");
    for (const ReferenceAlias& alias : quest.aliases) {
        if (alias.scripts.empty()) {
            continue;
        }
        if (alias.id > 0x7FFF) {
            Refuse("the alias " + alias.name + " has scripts and an id past an i16's range");
        }
        Element(out, ObjectValue{static_cast<std::int16_t>(alias.id), formId});
        U16(out, kVmadVersion);
        U16(out, kObjectFormat);
        Scripts(out, alias.scripts, "the alias " + alias.name);
    }
    return out;
}

Bytes U32Data(std::uint32_t value) {
    Bytes data;
    U32(data, value);
    return data;
}

Bytes QuestRecord(const Quest& quest, std::uint32_t formId) {
    Bytes data;
    if (quest.editorId.empty()) {
        Refuse("a quest has no editor id");
    }
    Field(data, "EDID", ZeroTerminated(quest.editorId, "an editor id"));
    if (HasScripts(quest)) {
        Field(data, "VMAD", ScriptAttachment(quest, formId));
    }
    Field(data, "FULL", ZeroTerminated(quest.name, "a quest's name"));
    Bytes dnam;
    U16(dnam, quest.flags);
    U8(dnam, quest.priority);
    U8(dnam, 0);
    U32(dnam, 0);
    U32(dnam, quest.type);
    Field(data, "DNAM", dnam);
    Field(data, "NEXT", {});
    std::set<std::uint32_t> ids;
    std::uint32_t nextAliasId = 0;
    for (const ReferenceAlias& alias : quest.aliases) {
        if (!ids.insert(alias.id).second) {
            Refuse("the quest " + quest.editorId + " has two aliases of id " +
                   std::to_string(alias.id));
        }
        if (alias.id == 0xFFFFFFFF) {
            Refuse("an alias id leaves no next alias id");
        }
        nextAliasId = alias.id + 1 > nextAliasId ? alias.id + 1 : nextAliasId;
    }
    Field(data, "ANAM", U32Data(nextAliasId));
    for (const ReferenceAlias& alias : quest.aliases) {
        Field(data, "ALST", U32Data(alias.id));
        Field(data, "ALID", ZeroTerminated(alias.name, "an alias's name"));
        Field(data, "FNAM", U32Data(alias.flags));
        Field(data, "ALFR", U32Data(alias.forcedReference));
        Field(data, "ALED", {});
    }
    return Record("QUST", 0, formId, data);
}

Bytes Header(const Plugin& plugin, std::uint32_t recordCount, std::uint32_t nextObjectId) {
    Bytes hedr;
    // 1.70 as a little-endian float: what every runtime served reads.
    for (unsigned byte : {0x9Au, 0x99u, 0xD9u, 0x3Fu}) {
        U8(hedr, byte);
    }
    U32(hedr, recordCount);
    U32(hedr, nextObjectId);
    Bytes data;
    Field(data, "HEDR", hedr);
    Field(data, "CNAM", ZeroTerminated(plugin.author, "the author"));
    if (!plugin.description.empty()) {
        Field(data, "SNAM", ZeroTerminated(plugin.description, "the description"));
    }
    for (const std::string& master : plugin.masters) {
        if (master.empty()) {
            Refuse("a master with no name");
        }
        Field(data, "MAST", ZeroTerminated(master, "a master's name"));
        Field(data, "DATA", Bytes(8, 0));
    }
    static const char kHeaderType[5] = {0x54, 0x45, 0x53, 0x34, 0};
    return Record(kHeaderType, plugin.light ? kLightFlag : 0, 0, data);
}

} // namespace

Plugin NorvaleEsp() {
    Plugin plugin;
    Quest sleep;
    sleep.objectId = 0x800;
    sleep.editorId = "NorvaleQuest";
    sleep.name = "Norvale";
    sleep.scripts = {Script{"NorvaleSleep", {}}};
    plugin.quests = {sleep};
    return plugin;
}

Plugin NorvaleEspWithMenu() {
    Plugin plugin = NorvaleEsp();
    // The player's reference is the base master's; the file's own records then take index 1.
    plugin.masters = {"Skyrim.esm"};
    Quest menu;
    menu.objectId = 0x801;
    menu.editorId = "NorvaleMenuQuest";
    menu.name = "Norvale Menu";
    menu.scripts = {Script{"NorvaleMenu", {Property{"ModName", std::string("Norvale")}}}};
    ReferenceAlias player;
    player.id = 0;
    player.name = "PlayerAlias";
    player.forcedReference = 0x00000014;
    player.scripts = {Script{"SKI_PlayerLoadGameAlias", {}}};
    menu.aliases = {player};
    plugin.quests.push_back(menu);
    return plugin;
}

std::vector<unsigned char> Write(const Plugin& plugin) {
    if (plugin.masters.size() > kMostMasters) {
        Refuse("more than " + std::to_string(kMostMasters) + " masters");
    }
    const auto index = static_cast<std::uint32_t>(plugin.masters.size()) << 24;
    const std::uint32_t lastObjectId = plugin.light ? kLastLightObjectId : kLastObjectId;
    std::set<std::uint32_t> objectIds;
    std::uint32_t nextObjectId = kFirstObjectId;
    Bytes quests;
    for (const Quest& quest : plugin.quests) {
        if (quest.objectId < kFirstObjectId || quest.objectId > lastObjectId) {
            Refuse("the quest " + quest.editorId + "'s object id lies outside the plugin's range");
        }
        if (!objectIds.insert(quest.objectId).second) {
            Refuse("two records of object id " + std::to_string(quest.objectId));
        }
        nextObjectId = quest.objectId + 1 > nextObjectId ? quest.objectId + 1 : nextObjectId;
        Append(quests, QuestRecord(quest, index | quest.objectId));
    }
    // The header counts every group and record after it.
    const auto records =
        static_cast<std::uint32_t>(plugin.quests.empty() ? 0 : 1 + plugin.quests.size());
    Bytes file = Header(plugin, records, nextObjectId);
    if (!plugin.quests.empty()) {
        Append(file, TopGroup("QUST", quests));
    }
    return file;
}

} // namespace companion::plugin_writer
