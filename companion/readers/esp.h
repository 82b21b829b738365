// The game plugin file (.esp), read into records and fields: for the dump that people and tests
// read, and for the substitute game, which loads the game plugins it finds in its Data folder.
// Written from the file format alone, never from the writer's code. No Windows and no game in
// here: built natively and by the cross build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace companion::esp {

struct Field {
    std::string type; // four bytes, as in the file
    std::vector<unsigned char> data;
    std::size_t offset = 0; // of the field header
};

struct Record {
    std::string type; // four bytes, as in the file ("TES4" is the bytes 54 45 53 34)
    std::uint32_t dataSize = 0;
    std::uint32_t flags = 0;
    std::uint32_t formId = 0;
    std::uint16_t timeStamp = 0, versionControl = 0, formVersion = 0, unknown = 0;
    std::vector<Field> fields;
    std::size_t offset = 0;

    // The first field of this type, or null.
    const Field* Find(const char* fieldType) const;
};

struct Group {
    std::string label;      // the record type a top group holds
    std::uint32_t size = 0; // as written: the whole group, its 24-byte header included
    std::int32_t groupType = 0;
    std::uint16_t timeStamp = 0, versionControl = 0;
    std::uint32_t unknown = 0;
    std::vector<Record> records;
    std::size_t offset = 0;
};

// The header record's fields, decoded.
struct Header {
    float version = 0.0f;
    std::uint32_t recordCount = 0; // the groups and records after the header record
    std::size_t recordCountOffset = 0;
    std::uint32_t nextObjectId = 0;
    std::string author;
    std::string description;
    std::vector<std::string> masters;
    bool light = false; // flag 0x200 of the header record
};

// One value of a script's property, as its type gives it: an object (type 1: the u16 before the
// alias id, the alias id, -1 for none, and the form id), a String (2), an Int (3), a Float (4) or
// a Bool (5); an array's elements (types 11 to 15) each one of these.
struct PropertyValue {
    std::uint16_t objectUnused = 0;
    std::int16_t alias = -1;
    std::uint32_t formId = 0;
    std::string text;
    std::int32_t integer = 0;
    float real = 0.0f;
    bool boolean = false;
};
struct Property {
    std::string name;
    std::uint8_t type = 0; // 1 to 5, or 11 to 15 for the arrays of them
    std::uint8_t status = 0;
    std::vector<PropertyValue> values; // one for a single value; an array's elements in order
};

// A script attached to a record (VMAD), or to one of a quest's aliases.
struct AttachedScript {
    std::string name;
    std::uint8_t status = 0;
    std::uint16_t propertyCount = 0;
    std::vector<Property> properties;
};
// An alias of the quest's part: the alias as an object value of the quest, and its scripts.
struct AliasScripts {
    std::uint16_t objectUnused = 0;
    std::int16_t aliasId = 0;
    std::uint32_t questFormId = 0;
    std::int16_t version = 0;
    std::int16_t objectFormat = 0;
    std::vector<AttachedScript> scripts;
    std::size_t offset = 0; // of its object value, in the file
};
struct ScriptAttachment {
    std::int16_t version = 0;
    std::int16_t objectFormat = 0;
    std::vector<AttachedScript> scripts;
    std::vector<unsigned char> questPart; // the bytes after the scripts, as written
    // The quest's part, decoded: absent when the attachment ends after its scripts.
    bool hasQuestPart = false;
    std::int8_t questPartVersion = 0;
    std::uint16_t fragmentCount = 0;
    std::string fragmentFile;
    std::vector<AliasScripts> aliases;
};

// A reference alias of a quest: its fields from ALST to ALED.
struct Alias {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t flags = 0;
    bool forced = false; // it has an ALFR
    std::uint32_t forcedReference = 0;
    std::size_t offset = 0; // of its ALST field
};

// A quest record, decoded.
struct Quest {
    std::uint32_t formId = 0;
    std::string editorId;
    std::string name;
    std::uint16_t flags = 0; // 0x0001 starts with the game, 0x0100 runs once
    std::uint8_t priority = 0;
    std::uint32_t type = 0;
    ScriptAttachment scripts;
    std::uint32_t nextAliasId = 0; // ANAM
    std::vector<Alias> aliases;
};

struct File {
    Record header;
    Header decoded;
    std::vector<Group> groups;
    std::vector<Quest> quests;
};

// The first byte that could not be taken as the format gives it, and what was wrong there.
struct Damage {
    std::size_t offset = 0;
    std::string what;
};

// Reads a whole file; false with the damage when it is not a sound game plugin of the kind this
// project writes (top groups, each of records of the type its label names; at least as many
// groups and records as HEDR announces; a compressed record is named, not read; zero-terminated
// text with no zero before its terminator; a quest's VMAD whose every count and length fits in
// it, properties of the format's types, no fragments; each alias's fields between its ALST and
// its ALED). Never reads past `size`.
bool Read(const unsigned char* bytes, std::size_t size, File& file, Damage& damage);

// Every record and field as text, decoded where this project writes them.
std::string Listing(const File& file);

} // namespace companion::esp
