// Norvale.esp held to the game plugin format byte by byte, and the reader of that format on the
// file and on every kind of damage. Positions and bytes here are the format's, written out as
// literals; the test walks the file with its own little-endian reads.
#include "companion/plugin_writer/plugin_writer.h"
#include "companion/readers/esp.h"
#include "tests/companion/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Written() {
    return companion::plugin_writer::Write(companion::plugin_writer::QuestPlugin{});
}

std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
std::uint16_t U16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
void PutU32(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(value >> (8 * i));
    }
}
std::string TypeAt(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 4));
}
Bytes Text(const char* text, bool terminated) {
    Bytes bytes(text, text + std::strlen(text));
    if (terminated) {
        bytes.push_back(0);
    }
    return bytes;
}

struct WalkedField {
    std::string type;
    Bytes data;
};

// The fields of the record at `at`, walked by their own sizes; the walk must land exactly on the
// record's end.
std::vector<WalkedField> FieldsOf(const Bytes& b, std::size_t at) {
    std::size_t end = at + 24 + U32At(b, at + 4);
    std::vector<WalkedField> fields;
    std::size_t p = at + 24;
    while (p < end) {
        std::size_t size = U16At(b, p + 4);
        fields.push_back({TypeAt(b, p), Bytes(b.begin() + static_cast<long>(p + 6),
                                              b.begin() + static_cast<long>(p + 6 + size))});
        p += 6 + size;
    }
    EXPECT_EQ(p, end) << "the fields of the record at " << at << " overrun its data size";
    return fields;
}

// The file's layout, from the format: the header record (24 + HEDR 6+12 + CNAM 6+8 = 56 bytes),
// the group at 56 and the quest record at 80.
constexpr std::size_t kGroupAt = 56;
constexpr std::size_t kQuestAt = 80;

TEST(PluginFile, the_header_record_is_the_light_header_of_form_version_44) {
    Bytes b = Written();
    ASSERT_GE(b.size(), 24u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x54, 0x45, 0x53, 0x34}));
    EXPECT_EQ(U32At(b, 8), 0x00000200u) << "the light flag and no other";
    EXPECT_EQ(U32At(b, 12), 0u) << "the header record's form id";
    EXPECT_EQ(U16At(b, 16), 0u);
    EXPECT_EQ(U16At(b, 18), 0u);
    EXPECT_EQ(U16At(b, 20), 44u) << "form version at offset 20";
    EXPECT_EQ(U16At(b, 22), 0u);
}

TEST(PluginFile, the_header_record_holds_hedr_and_cnam_and_no_master) {
    Bytes b = Written();
    std::vector<WalkedField> fields = FieldsOf(b, 0);
    std::size_t sum = 0;
    for (const WalkedField& field : fields) {
        sum += 6 + field.data.size();
    }
    EXPECT_EQ(U32At(b, 4), sum);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].type, "HEDR");
    EXPECT_EQ(fields[0].data,
              (Bytes{0x9A, 0x99, 0xD9, 0x3F, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00}));
    EXPECT_EQ(fields[1].type, "CNAM");
    EXPECT_EQ(fields[1].data, Text("Norvale", true));
    EXPECT_EQ(kGroupAt, 24 + sum) << "the layout the damage tests below rely on";
}

TEST(PluginFile, one_top_quest_group_holds_the_quest_and_ends_the_file) {
    Bytes b = Written();
    ASSERT_GE(b.size(), kQuestAt + 24);
    EXPECT_EQ(TypeAt(b, kGroupAt), "GRUP");
    EXPECT_EQ(TypeAt(b, kGroupAt + 8), "QUST");
    EXPECT_EQ(U32At(b, kGroupAt + 12), 0u) << "a top group";
    EXPECT_EQ(U32At(b, kGroupAt + 16), 0u) << "time stamp and version control";
    EXPECT_EQ(U32At(b, kGroupAt + 20), 0u);
    std::uint32_t questData = U32At(b, kQuestAt + 4);
    EXPECT_EQ(U32At(b, kGroupAt + 4), 24u + 24u + questData) << "the group counts its own header";
    EXPECT_EQ(b.size(), kGroupAt + 24 + 24 + questData) << "nothing after the group";
}

TEST(PluginFile, the_quest_record_is_form_0x800_of_form_version_44) {
    Bytes b = Written();
    EXPECT_EQ(TypeAt(b, kQuestAt), "QUST");
    EXPECT_EQ(U32At(b, kQuestAt + 8), 0u) << "flags";
    EXPECT_EQ(U32At(b, kQuestAt + 12), 0x00000800u);
    EXPECT_EQ(U32At(b, kQuestAt + 16), 0u);
    EXPECT_EQ(U16At(b, kQuestAt + 20), 44u);
    EXPECT_EQ(U16At(b, kQuestAt + 22), 0u);
}

TEST(PluginFile, the_quest_fields_are_these_bytes_in_this_order) {
    const WalkedField expected[] = {
        {"EDID", Text("NorvaleQuest", true)},
        {"VMAD", {0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x0C, 0x00, 'N',  'o',
                  'r',  'v',  'a',  'l',  'e',  'S',  'l',  'e',  'e',  'p',
                  0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"FULL", Text("Norvale", true)},
        {"DNAM", {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"NEXT", {}},
        {"ANAM", {0x00, 0x00, 0x00, 0x00}},
    };
    Bytes b = Written();
    std::vector<WalkedField> fields = FieldsOf(b, kQuestAt);
    std::size_t sum = 0;
    for (const WalkedField& field : fields) {
        sum += 6 + field.data.size();
    }
    EXPECT_EQ(U32At(b, kQuestAt + 4), sum) << "the data size is the sum of the fields";
    ASSERT_EQ(fields.size(), std::size(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].type, expected[i].type) << "field " << i;
        EXPECT_EQ(fields[i].data, expected[i].data) << fields[i].type;
    }
}

TEST(PluginFile, the_writer_and_its_command_give_the_same_bytes_every_time) {
    Bytes first = Written();
    EXPECT_EQ(Written(), first);
    companion_test::TempFolder folder("esp");
    std::string dir = folder.string() + "/";
    for (const char* name : {"one.esp", "two.esp"}) {
        std::string path = dir + name;
        std::string command = std::string("'") + NORVALE_ESPWRITE + "' --output '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(path, std::ios::binary);
        Bytes made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(made, first) << path;
    }
}

TEST(PluginReader, the_written_file_reads_back_as_the_format_gives_it) {
    Bytes b = Written();
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    EXPECT_EQ(file.decoded.version, 1.70f);
    EXPECT_EQ(file.decoded.recordCount, 2u);
    EXPECT_EQ(file.decoded.nextObjectId, 0x801u);
    EXPECT_EQ(file.decoded.author, "Norvale");
    EXPECT_TRUE(file.decoded.masters.empty());
    EXPECT_TRUE(file.decoded.light);
    ASSERT_EQ(file.groups.size(), 1u);
    EXPECT_EQ(file.groups[0].label, "QUST");
    EXPECT_EQ(file.groups[0].offset, kGroupAt);
    ASSERT_EQ(file.groups[0].records.size(), 1u);
    EXPECT_EQ(file.groups[0].records[0].offset, kQuestAt);
    EXPECT_NE(file.groups[0].records[0].Find("NEXT"), nullptr);
    ASSERT_EQ(file.quests.size(), 1u);
    const companion::esp::Quest& quest = file.quests[0];
    EXPECT_EQ(quest.formId, 0x800u);
    EXPECT_EQ(quest.editorId, "NorvaleQuest");
    EXPECT_EQ(quest.name, "Norvale");
    EXPECT_EQ(quest.flags, 0x0101u);
    EXPECT_EQ(quest.priority, 0u);
    EXPECT_EQ(quest.type, 0u);
    EXPECT_EQ(quest.scripts.version, 5);
    EXPECT_EQ(quest.scripts.objectFormat, 2);
    ASSERT_EQ(quest.scripts.scripts.size(), 1u);
    EXPECT_EQ(quest.scripts.scripts[0].name, "NorvaleSleep");
    EXPECT_EQ(quest.scripts.scripts[0].status, 0u);
    EXPECT_EQ(quest.scripts.scripts[0].propertyCount, 0u);
    EXPECT_EQ(quest.scripts.questPart, (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(PluginReader, the_listing_shows_each_record_and_field_decoded) {
    Bytes b = Written();
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    std::string listing = companion::esp::Listing(file);
    for (const char* line : {
             "record TES4 at 0x0: data size 32, flags 0x00000200 (light), form id 0x00000000",
             "HEDR at 0x18, 12 bytes: version 1.70 (9A 99 D9 3F), record count 2, next object "
             "id 0x801\n",
             "CNAM at 0x2A, 8 bytes: \"Norvale\"\n",
             "group QUST at 0x38: size 151, group type 0",
             "record QUST at 0x50: data size 103, flags 0x00000000, form id 0x00000800",
             "EDID at 0x68, 13 bytes: \"NorvaleQuest\"\n",
             "VMAD at 0x7B, 30 bytes: version 5, object format 2, 1 script\n",
             "script \"NorvaleSleep\": status 0, 0 properties\n",
             "the quest's part: 02 00 00 00 00 00 00\n",
             "DNAM at 0xAD, 12 bytes: flags 0x0101 (starts with the game, runs once), priority 0, "
             "type 0",
             "NEXT at 0xBF, 0 bytes: empty\n",
             "ANAM at 0xC5, 4 bytes: next alias id 0\n",
         }) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\nin:\n" << listing;
    }
}

// Reads a copy of exactly `bytes`, in a buffer of its own size, so that the address checks see
// any read past its end.
bool ReadCopy(const Bytes& bytes, companion::esp::Damage& damage) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
    if (!bytes.empty()) {
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    }
    companion::esp::File file;
    return companion::esp::Read(bytes.empty() ? nullptr : copy.get(), bytes.size(), file, damage);
}

// A field and a header record made here, byte by byte, for files the writer never makes.
Bytes FieldBytes(const char* type, const Bytes& data) {
    Bytes out(type, type + 4);
    out.push_back(static_cast<unsigned char>(data.size()));
    out.push_back(static_cast<unsigned char>(data.size() >> 8));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
Bytes HeaderRecord(const std::vector<Bytes>& fields, std::uint32_t flags) {
    Bytes data;
    for (const Bytes& field : fields) {
        data.insert(data.end(), field.begin(), field.end());
    }
    Bytes out = {0x54, 0x45, 0x53, 0x34, 0, 0, 0, 0, 0,  0, 0, 0,
                 0,    0,    0,    0,    0, 0, 0, 0, 44, 0, 0, 0};
    PutU32(out, 4, static_cast<std::uint32_t>(data.size()));
    PutU32(out, 8, flags);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
const Bytes kHedr = {0x9A, 0x99, 0xD9, 0x3F, 0, 0, 0, 0, 0x00, 0x08, 0, 0};

TEST(PluginReader, a_header_with_a_description_and_masters_lists_them_in_order) {
    Bytes b = HeaderRecord(
        {FieldBytes("HEDR", kHedr), FieldBytes("CNAM", Text("Someone", true)),
         FieldBytes("SNAM", Text("A test file", true)),
         FieldBytes("MAST", Text("Skyrim.esm", true)), FieldBytes("DATA", Bytes(8, 0)),
         FieldBytes("MAST", Text("Update.esm", true)), FieldBytes("DATA", Bytes(8, 0))},
        0);
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    EXPECT_EQ(file.decoded.author, "Someone");
    EXPECT_EQ(file.decoded.description, "A test file");
    EXPECT_EQ(file.decoded.masters, (std::vector<std::string>{"Skyrim.esm", "Update.esm"}));
    EXPECT_FALSE(file.decoded.light);
    EXPECT_EQ(file.decoded.recordCount, 0u);
    EXPECT_EQ(file.decoded.nextObjectId, 0x800u);
    EXPECT_TRUE(file.groups.empty());
    std::string listing = companion::esp::Listing(file);
    EXPECT_NE(listing.find("MAST at 0x"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"Update.esm\"\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("DATA at 0x"), std::string::npos) << listing;
    EXPECT_NE(listing.find("8 bytes: 00 00 00 00 00 00 00 00\n"), std::string::npos) << listing;
}

// A file made here: a light header with HEDR only (42 bytes), then a top QUST group (at 42)
// holding one quest of form id 0xABC (at 66) with these fields (from 90).
Bytes QuestFile(const std::vector<Bytes>& fields) {
    Bytes data;
    for (const Bytes& field : fields) {
        data.insert(data.end(), field.begin(), field.end());
    }
    Bytes record = {'Q', 'U', 'S', 'T', 0, 0, 0, 0, 0,  0, 0, 0,
                    0,   0,   0,   0,   0, 0, 0, 0, 44, 0, 0, 0};
    PutU32(record, 4, static_cast<std::uint32_t>(data.size()));
    PutU32(record, 12, 0xABC);
    record.insert(record.end(), data.begin(), data.end());
    Bytes group = {'G', 'R', 'U', 'P', 0, 0, 0, 0, 'Q', 'U', 'S', 'T',
                   0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0};
    PutU32(group, 4, static_cast<std::uint32_t>(24 + record.size()));
    group.insert(group.end(), record.begin(), record.end());
    Bytes b = HeaderRecord({FieldBytes("HEDR", kHedr)}, 0x200);
    b.insert(b.end(), group.begin(), group.end());
    return b;
}

TEST(PluginReader, a_quest_is_decoded_from_the_bytes_the_format_gives_each_value) {
    // DNAM with flags 0x0100 (runs once, bytes 00 01), priority 0x37, its zero byte, four zero
    // bytes, then type 5 as a u32.
    Bytes b = QuestFile({FieldBytes("EDID", Text("Q", true)),
                         FieldBytes("DNAM", {0x00, 0x01, 0x37, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                                             0x00, 0x00, 0x00})});
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    ASSERT_EQ(file.quests.size(), 1u);
    EXPECT_EQ(file.quests[0].formId, 0xABCu);
    EXPECT_EQ(file.quests[0].editorId, "Q");
    EXPECT_EQ(file.quests[0].flags, 0x0100u);
    EXPECT_EQ(file.quests[0].priority, 0x37u);
    EXPECT_EQ(file.quests[0].type, 5u);
}

// Text of the file that holds line feeds or bytes outside printable ASCII: the listing shows
// it escaped, so that it cannot print lines that look like the listing's own.
TEST(PluginReader, the_listing_escapes_text_that_is_not_printable) {
    Bytes b = QuestFile({FieldBytes("EDID", Text("Q\nrecord QUST at 0x0: \"x\"", true)),
                         FieldBytes("FULL", Text("caf\xE9\t\\", true))});
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    ASSERT_EQ(file.quests.size(), 1u);
    EXPECT_EQ(file.quests[0].editorId, "Q\nrecord QUST at 0x0: \"x\"");
    const std::string listing = companion::esp::Listing(file);
    EXPECT_NE(listing.find(": \"Q\\x0Arecord QUST at 0x0: \\x22x\\x22\"\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find(": \"caf\\xE9\\x09\\x5C\"\n"), std::string::npos) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 6) << listing;
}

TEST(PluginReader, a_script_attachment_cut_inside_a_script_is_damage_where_it_ends) {
    struct Row {
        const char* name;
        Bytes vmad;
        std::size_t offset; // VMAD's data begins at 96
        const char* whatHolds;
    };
    const Row rows[] = {
        {"no room for the version, object format and count",
         {0x05, 0x00, 0x02, 0x00, 0x01},
         96,
         "VMAD ends inside its version, object format and script count (6 bytes needed, 5 left)"},
        {"half a name length",
         {0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01},
         102,
         "VMAD ends inside a script's name length (2 bytes needed, 1 left)"},
        {"a name one byte longer than the bytes left",
         {0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 'A'},
         102,
         "VMAD ends inside a script's name (4 bytes needed, 3 left)"},
        {"a status and half a property count",
         {0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 'A', 0x00, 0x00},
         105,
         "VMAD ends inside a script's status and property count (3 bytes needed, 2 left)"},
    };
    for (const Row& row : rows) {
        companion::esp::Damage damage;
        ASSERT_FALSE(ReadCopy(QuestFile({FieldBytes("VMAD", row.vmad)}), damage)) << row.name;
        EXPECT_EQ(damage.offset, row.offset) << row.name << ": " << damage.what;
        EXPECT_EQ(damage.what, row.whatHolds) << row.name;
    }
}

TEST(PluginReader, a_header_without_its_12_byte_hedr_is_damage) {
    struct Row {
        const char* name;
        Bytes file;
        std::size_t offset;
        const char* whatHolds;
    };
    const Row rows[] = {
        {"HEDR of 11 bytes",
         HeaderRecord({FieldBytes("HEDR", Bytes(kHedr.begin(), kHedr.end() - 1))}, 0x200), 28,
         "HEDR holds 11 bytes, not 12"},
        {"HEDR of 13 bytes", HeaderRecord({FieldBytes("HEDR", Bytes(13, 0))}, 0x200), 28,
         "HEDR holds 13 bytes, not 12"},
        {"no HEDR", HeaderRecord({FieldBytes("CNAM", Text("Someone", true))}, 0x200), 0, "no HEDR"},
        {"a master without its terminator",
         HeaderRecord({FieldBytes("HEDR", kHedr), FieldBytes("MAST", Text("Skyrim.esm", false))},
                      0),
         24 + 18 + 6 + 10, "MAST is not zero-terminated"},
    };
    for (const Row& row : rows) {
        companion::esp::Damage damage;
        ASSERT_FALSE(ReadCopy(row.file, damage)) << row.name;
        EXPECT_EQ(damage.offset, row.offset) << row.name << ": " << damage.what;
        EXPECT_NE(damage.what.find(row.whatHolds), std::string::npos)
            << row.name << ": " << damage.what;
    }
}

TEST(PluginReader, a_file_cut_short_anywhere_is_damaged_where_the_cut_structure_begins) {
    Bytes whole = Written();
    ASSERT_EQ(whole.size(), 207u);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        companion::esp::Damage damage;
        ASSERT_FALSE(ReadCopy(cut, damage)) << length;
        // The header record (0..24), its data size (at 4), the group's header (56..80) and the
        // group's size (at 60): the first of them that the cut leaves incomplete. The header
        // record alone, whole, holds none of the group and the quest its HEDR announces: the
        // damage lies at that count (34).
        std::size_t expected = length < 24          ? 0
                               : length < 56        ? 4
                               : length == kGroupAt ? 34
                               : length < 80        ? 56
                                                    : 60;
        EXPECT_EQ(damage.offset, expected) << "cut at " << length << ": " << damage.what;
        EXPECT_FALSE(damage.what.empty()) << length;
    }
}

// HEDR's record count (at 34) counts every group and record after the header record: fewer of
// them is a file cut short between two groups, which no size shows. More of them are the game's
// to read as it finds them.
TEST(PluginReader, fewer_groups_and_records_than_hedr_announces_are_damage_at_its_count) {
    struct Row {
        const char* name;
        std::size_t keep;    // the file's first bytes kept
        std::uint32_t count; // HEDR's record count
        const char* what;    // the damage; "" when the file reads
    };
    const Row rows[] = {
        {"the header record alone", kGroupAt, 2,
         "HEDR announces 2 groups and records after the header record, and the file holds 0"},
        {"one more than the group and the quest", 207, 3,
         "HEDR announces 3 groups and records after the header record, and the file holds 2"},
        {"the largest count", 207, 0xFFFFFFFF,
         "HEDR announces 4294967295 groups and records after the header record, and the file "
         "holds 2"},
        {"the group and the quest, as written", 207, 2, ""},
        {"fewer than follow", 207, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes b = Written();
        ASSERT_EQ(b.size(), 207u);
        ASSERT_EQ(U32At(b, 34), 2u) << "the record count the writer writes";
        PutU32(b, 34, row.count);
        b.resize(row.keep);
        companion::esp::Damage damage;
        if (std::string(row.what).empty()) {
            EXPECT_TRUE(ReadCopy(b, damage)) << damage.what;
            continue;
        }
        ASSERT_FALSE(ReadCopy(b, damage));
        EXPECT_EQ(damage.offset, 34u) << damage.what;
        EXPECT_EQ(damage.what, row.what);
    }
}

struct Spoilt {
    const char* name;
    std::size_t at;        // where a u32 is replaced
    std::uint32_t value;   // by this
    std::size_t offset;    // the damage's offset
    const char* whatHolds; // a part of its message
};

TEST(PluginReader, a_wrong_size_is_damage_at_the_size_that_is_wrong) {
    const Spoilt rows[] = {
        {"the header record's data size all ones", 4, 0xFFFFFFFF, 4, "runs past the file"},
        // Its fields then take the group's first byte for a field header.
        {"the header record's data size one too many", 4, 33, 56, "a field header needs 6 bytes"},
        {"the group's size all ones", 60, 0xFFFFFFFF, 60, "past the end of the file"},
        {"the group's size one too many", 60, 152, 60, "past the end of the file"},
        {"the group's size one too few", 60, 150, 84, "runs past its group"},
        {"the group's size below its header", 60, 10, 60, "smaller than its own 24-byte header"},
        {"the group's size 0", 60, 0, 60, "smaller than its own 24-byte header"},
        {"the quest's data size all ones", 84, 0xFFFFFFFF, 84, "runs past its group"},
        {"the quest's data size one too many", 84, 104, 84, "runs past its group"},
        // ANAM's header is at 0xC5 = 197, its size at 201: its 4 bytes then end one past the data.
        {"the quest's data size one too few", 84, 102, 201, "runs past its record"},
        // EDID's size (at 0x6C) set to 0xFFFF, the last two bytes of its type ('I' 'D') kept.
        {"a field's size past its record", 0x6A, 0xFFFF4449, 0x6C, "runs past its record"},
        {"a compressed quest", 88, 0x00040000, 88, "compressed"},
        {"a group inside the group", 80, 0x50555247, 80, "a group inside"},
        {"a record where a group belongs", 56, 0x54535551, 56, "outside any group"},
        {"a group that is not a top group", 68, 1, 68, "only top groups"},
        // The game takes a record by the group that holds it.
        {"the quest in a group of another type", 64, 0x5F43504E, 80,
         "a 'QUST' record inside the 'NPC_' group, which holds only 'NPC_' records"},
        {"a record of another type in the quest group", 80, 0x5F43504E, 80,
         "a 'NPC_' record inside the 'QUST' group, which holds only 'QUST' records"},
        {"a file of another kind", 0, 0xDEC057FA, 0, "not a game plugin file"},
    };
    for (const Spoilt& row : rows) {
        Bytes b = Written();
        PutU32(b, row.at, row.value);
        companion::esp::Damage damage;
        ASSERT_FALSE(ReadCopy(b, damage)) << row.name;
        EXPECT_EQ(damage.offset, row.offset) << row.name << ": " << damage.what;
        EXPECT_NE(damage.what.find(row.whatHolds), std::string::npos)
            << row.name << ": " << damage.what;
    }
}

TEST(PluginReader, fields_this_project_writes_are_damage_when_malformed) {
    struct Row {
        const char* name;
        std::size_t at;
        unsigned char value;
        std::size_t offset;
        const char* whatHolds;
    };
    // Positions in the file: CNAM's last byte 0x37, EDID's first byte 0x6E and its last 0x7A;
    // VMAD's data begins at 0x81 (0x7B + 6), its script count at 0x85, the script's property
    // count at 0x96 (after the name's length, its 12 bytes and the status).
    const Row rows[] = {
        {"an author without its terminator", 0x37, 'x', 0x38, "CNAM is not zero-terminated"},
        {"an editor id without its terminator", 0x7A, 'x', 0x7B, "EDID is not zero-terminated"},
        // A zero before the terminator would end the text there for the game and hide the rest
        // from a reader that stops at the first zero: named where it is.
        {"an author with a zero inside", 0x33, 0, 0x33,
         "CNAM holds a zero byte inside its text, 4 byte(s) before its terminator"},
        {"an editor id whose first byte is zero", 0x6E, 0, 0x6E,
         "EDID holds a zero byte inside its text, 12 byte(s) before its terminator"},
        {"an editor id with a zero inside", 0x71, 0, 0x71,
         "EDID holds a zero byte inside its text, 9 byte(s) before its terminator"},
        {"an editor id with a zero before its terminator", 0x79, 0, 0x79,
         "EDID holds a zero byte inside its text, 1 byte(s) before its terminator"},
        {"a script count past VMAD's end", 0x85, 9, 0x9F, "VMAD ends inside"},
        {"a script with properties", 0x96, 1, 0x96, "properties, which are not read"},
    };
    for (const Row& row : rows) {
        Bytes b = Written();
        b.at(row.at) = row.value;
        companion::esp::Damage damage;
        ASSERT_FALSE(ReadCopy(b, damage)) << row.name;
        EXPECT_EQ(damage.offset, row.offset) << row.name << ": " << damage.what;
        EXPECT_NE(damage.what.find(row.whatHolds), std::string::npos)
            << row.name << ": " << damage.what;
    }
}

// Every byte of the file set to each of a few hostile values: the reader returns, reads nothing
// past the buffer (the address checks), and any damage it names lies inside the file.
TEST(PluginReader, any_single_spoilt_byte_ends_in_a_verdict_never_a_crash) {
    Bytes whole = Written();
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Bytes b = whole;
            b[at] = value;
            companion::esp::Damage damage;
            if (!ReadCopy(b, damage)) {
                EXPECT_LT(damage.offset, b.size()) << at << " = " << int{value};
                EXPECT_FALSE(damage.what.empty()) << at << " = " << int{value};
            }
        }
    }
}

} // namespace
