// Writes the game plugin file: little-endian throughout, each record's data size and the group's
// size counted from the bytes actually written, so they cannot disagree with them.
#include "companion/plugin_writer/plugin_writer.h"

#include <cstdint>
#include <stdexcept>

namespace companion::plugin_writer {

namespace {

using Bytes = std::vector<unsigned char>;

// The quest's own object id: the first a plugin may use; a light plugin keeps to 0x800..0xFFF.
constexpr std::uint32_t kQuestFormId = 0x800;
constexpr std::uint32_t kLightFlag = 0x200;
constexpr std::uint16_t kFormVersion = 44;
// Starts with the game (0x0001), and runs its initialisation only once (0x0100).
constexpr std::uint16_t kQuestStartsAndRunsOnce = 0x0101;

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

void Field(Bytes& out, const char (&type)[5], const Bytes& data) {
    if (data.size() > 0xFFFF) {
        throw std::length_error("a field holds at most 65535 bytes");
    }
    Type(out, type);
    U16(out, static_cast<unsigned>(data.size()));
    Append(out, data);
}

Bytes ZeroTerminated(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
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

// The script attachment: one script, no properties, then the quest's part with no fragments
// and no aliases.
Bytes ScriptAttachment(const std::string& script) {
    Bytes out;
    U16(out, 5); // version
    U16(out, 2); // object format
    U16(out, 1); // scripts
    U16(out, static_cast<unsigned>(script.size()));
    out.insert(out.end(), script.begin(), script.end());
    U8(out, 0);  // status: local
    U16(out, 0); // properties
    U8(out, 2);  // the quest part's version
    U16(out, 0); // fragments
    U16(out, 0); // fragments' file name: empty
    U16(out, 0); // aliases
    return out;
}

Bytes Quest(const QuestPlugin& plugin) {
    Bytes data;
    Field(data, "EDID", ZeroTerminated(plugin.editorId));
    Field(data, "VMAD", ScriptAttachment(plugin.script));
    Field(data, "FULL", ZeroTerminated(plugin.name));
    Bytes dnam;
    U16(dnam, kQuestStartsAndRunsOnce);
    U8(dnam, 0); // priority
    U8(dnam, 0);
    U32(dnam, 0);
    U32(dnam, 0); // type
    Field(data, "DNAM", dnam);
    Field(data, "NEXT", {});
    Bytes anam;
    U32(anam, 0); // next alias id
    Field(data, "ANAM", anam);
    return Record("QUST", 0, kQuestFormId, data);
}

Bytes Header(const QuestPlugin& plugin, std::uint32_t recordCount) {
    Bytes hedr;
    // 1.70 as a little-endian float: what every runtime served reads.
    for (unsigned byte : {0x9Au, 0x99u, 0xD9u, 0x3Fu}) {
        U8(hedr, byte);
    }
    U32(hedr, recordCount);
    U32(hedr, kQuestFormId + 1); // next object id
    Bytes data;
    Field(data, "HEDR", hedr);
    Field(data, "CNAM", ZeroTerminated(plugin.author));
    static const char kHeaderType[5] = {0x54, 0x45, 0x53, 0x34, 0};
    return Record(kHeaderType, kLightFlag, 0, data);
}

} // namespace

std::vector<unsigned char> Write(const QuestPlugin& plugin) {
    // The header counts what follows it: the group and the quest.
    Bytes file = Header(plugin, 2);
    Append(file, TopGroup("QUST", Quest(plugin)));
    return file;
}

} // namespace companion::plugin_writer
