// Norvale.esp held to the game plugin format byte by byte, and the reader of that format on the
// file and on every kind of damage. Positions and bytes here are the format's, written out as
// literals; the test walks the file with its own little-endian reads.
#include "companion/plugin_writer/plugin_writer.h"
#include "companion/readers/esp.h"
#include "tests/companion/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Written() {
    return companion::plugin_writer::Write(companion::plugin_writer::NorvaleEsp());
}
Bytes WrittenWithMenu() {
    return companion::plugin_writer::Write(companion::plugin_writer::NorvaleEspWithMenu());
}

// Each byte is widened before its shift; left as an int, a byte of 0x80 or more shifted by 24
// would not fit. The bytes 9A 99 D9 3F give 0x3FD9999A. at() throws when the read leaves the file,
// so a short file fails the test instead of reading stray memory.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
std::uint16_t U16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
// Overwrites four bytes in place, low byte first, and leaves the size of the file as it was: 33
// put at 4 becomes 21 00 00 00.
void PutU32(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(value >> (8 * i));
    }
}
// The four bytes must lie inside `b`: iterators are not range checked as at() is, so callers
// establish the size first or take a position from a walk.
std::string TypeAt(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 4));
}
// The length comes from strlen, so the text cannot carry a zero of its own; tests that need one
// write it into the finished file. Text("Norvale", true) is 8 bytes. Without the terminator it
// makes the malformed fields.
Bytes Text(const char* text, bool terminated) {
    Bytes bytes(text, text + std::strlen(text));
    if (terminated) {
        bytes.push_back(0);
    }
    return bytes;
}

// One field as the walk found it. `data` leaves out the 6-byte field header, which is why the sums
// below add 6 for each field.
struct WalkedField {
    std::string type;
    Bytes data;
};

// The fields of the record at `at`, walked by their own sizes; the walk must land exactly on the
// record's end.
std::vector<WalkedField> FieldsOf(const Bytes& b, std::size_t at) {
    // A record's data size does not count its own 24-byte header: the header record ends at 0 + 24
    // + 32 = 56, the quest at 80 + 24 + 103 = 207.
    std::size_t end = at + 24 + U32At(b, at + 4);
    std::vector<WalkedField> fields;
    std::size_t p = at + 24;
    while (p < end) {
        // The field header is a four-byte type and then a u16 size, which counts the data alone.
        std::size_t size = U16At(b, p + 4);
        fields.push_back({TypeAt(b, p), Bytes(b.begin() + static_cast<long>(p + 6),
                                              b.begin() + static_cast<long>(p + 6 + size))});
        // The 6 header bytes are added even for an empty field such as NEXT, so the walk moves on
        // at each turn and must end.
        p += 6 + size;
    }
    // The loop stops at the first position at or past the end, so a field that is too long shows
    // up here as p beyond end.
    EXPECT_EQ(p, end) << "the fields of the record at " << at << " overrun its data size";
    return fields;
}

// The file's layout, from the format: the header record (24 + HEDR 6+12 + CNAM 6+8 = 56 bytes),
// the group at 56 and the quest record at 80.
constexpr std::size_t kGroupAt = 56;
// The group's header is 24 bytes like a record's, and its first record follows at once: 56 + 24.
constexpr std::size_t kQuestAt = 80;

TEST(PluginFile, the_header_record_is_the_light_header_of_form_version_44) {
    Bytes b = Written();
    // Fatal on purpose: the iterator range on the next line needs these bytes to exist.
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
    // The two fields come to 18 + 14 = 32 bytes, and the record must state that same number.
    EXPECT_EQ(U32At(b, 4), sum);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].type, "HEDR");
    // The version as a float (1.70), then a record count of 2, then the next object id 0x801, one
    // past the quest's own 0x800. All three are stored low byte first.
    EXPECT_EQ(fields[0].data,
              (Bytes{0x9A, 0x99, 0xD9, 0x3F, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00}));
    EXPECT_EQ(fields[1].type, "CNAM");
    EXPECT_EQ(fields[1].data, Text("Norvale", true));
    // Ties the constant to the fields just walked. If the author's text changes length, this names
    // the cause before the damage tests fail with offsets that look unrelated.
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
    // Unlike a record's data size, a group's size includes its own header: 24 for the group, 24
    // for the quest's header and 103 of quest data give 151.
    EXPECT_EQ(U32At(b, kGroupAt + 4), 24u + 24u + questData) << "the group counts its own header";
    // With the group at 56 this comes to 56 + 151 = 207 bytes, the length the cutting test also
    // expects.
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

// The sleep quest's fields, in every file that holds it.
const std::vector<WalkedField> kSleepQuestFields = {
    {"EDID", Text("NorvaleQuest", true)},
    {"VMAD",
     {0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x0C, 0x00, 'N',  'o',  'r',  'v',  'a',  'l',  'e',
      'S',  'l',  'e',  'e',  'p',  0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"FULL", Text("Norvale", true)},
    {"DNAM", {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"NEXT", {}},
    {"ANAM", {0x00, 0x00, 0x00, 0x00}},
};

// The record at `at` holds exactly these fields, and its data size is their sum.
void ExpectFields(const Bytes& b, std::size_t at, const std::vector<WalkedField>& expected) {
    std::vector<WalkedField> fields = FieldsOf(b, at);
    std::size_t sum = 0;
    for (const WalkedField& field : fields) {
        sum += 6 + field.data.size();
    }
    EXPECT_EQ(U32At(b, at + 4), sum) << "the data size is the sum of the fields";
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].type, expected[i].type) << "field " << i;
        EXPECT_EQ(fields[i].data, expected[i].data) << fields[i].type;
    }
}

TEST(PluginFile, the_quest_fields_are_these_bytes_in_this_order) {
    ExpectFields(Written(), kQuestAt, kSleepQuestFields);
}

TEST(PluginFile, the_writer_and_its_command_give_the_same_bytes_every_time) {
    Bytes first = Written();
    EXPECT_EQ(Written(), first);
    EXPECT_EQ(WrittenWithMenu(), WrittenWithMenu());
    companion_test::TempFolder folder("esp");
    std::string dir = folder.string() + "/";
    struct Row {
        const char* name;
        const char* before; // the options before --output
        const char* after;  // and after it
        Bytes expected;
    };
    const Row rows[] = {
        {"one.esp", "", "", WrittenWithMenu()},
        {"two.esp", "", "", WrittenWithMenu()},
        {"no-menu.esp", "--without-menu ", "", first},
        {"no-menu-after.esp", "", " --without-menu", first},
    };
    for (const Row& row : rows) {
        std::string path = dir + row.name;
        std::string command = std::string("'") + NORVALE_ESPWRITE + "' " + row.before +
                              "--output '" + path + "'" + row.after;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(path, std::ios::binary);
        Bytes made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(made, row.expected) << path;
    }
}

TEST(PluginFile, the_command_refuses_options_it_does_not_know_and_writes_nothing) {
    companion_test::TempFolder folder("esp-usage");
    const std::string path = folder.string() + "/out.esp";
    const std::string out = "'" + path + "'";
    const std::vector<std::string> rows = {"",
                                           "--without-menu",
                                           "--output",
                                           "--menu --output " + out,
                                           "--with-menu --output " + out,
                                           "--without-menu --without-menu --output " + out,
                                           "--output " + out + " extra"};
    for (const std::string& options : rows) {
        const std::string command =
            std::string("'") + NORVALE_ESPWRITE + "' " + options + " 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
        EXPECT_FALSE(std::ifstream(path).good()) << command;
    }
}

// ---- the file with the configuration menu: the base master, the sleep quest, the menu quest.
// Its layout, from the format: the header record (24 + HEDR 6+12 + CNAM 6+8 + MAST 6+11 +
// DATA 6+8 = 87 bytes), the group at 87, the sleep quest at 111 (its 103 bytes of fields as in
// the file without the menu), the menu quest at 238.
constexpr std::size_t kMenuGroupAt = 87;
constexpr std::size_t kMenuSleepQuestAt = 111;
constexpr std::size_t kMenuQuestAt = 238;

// The menu quest's script attachment, as the format gives it: NorvaleMenu with its String
// property ModName, then the quest's part with the player alias and its one script.
const Bytes kMenuVmad = {
    0x05, 0x00, 0x02, 0x00, 0x01, 0x00,                                      // version, format, 1
    0x0B, 0x00, 'N', 'o', 'r', 'v', 'a', 'l', 'e', 'M', 'e', 'n', 'u', 0x00, // the
                                                                             // script,
                                                                             // local
    0x01, 0x00,                                                              // one property
    0x07, 0x00, 'M', 'o', 'd', 'N', 'a', 'm', 'e', 0x02, 0x01,               // String, edited
    0x07, 0x00, 'N', 'o', 'r', 'v', 'a', 'l', 'e',                           // its value
    0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,       // the quest's part: no fragment, one alias
    0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x01, // alias 0 of the quest 0x01000801
    0x05, 0x00, 0x02, 0x00, 0x01, 0x00,             // its version, format and one script
    0x17, 0x00, 'S', 'K', 'I', '_', 'P', 'l', 'a', 'y', 'e', 'r', 'L', 'o', 'a', 'd', 'G', 'a', 'm',
    'e', 'A', 'l', 'i', 'a', 's', 0x00, 0x00, 0x00, // local, no
                                                    // property
};

TEST(PluginFileWithMenu, the_header_lists_the_base_master_and_counts_three_with_next_id_0x802) {
    Bytes b = WrittenWithMenu();
    ASSERT_GE(b.size(), kMenuGroupAt);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x54, 0x45, 0x53, 0x34}));
    EXPECT_EQ(U32At(b, 8), 0x00000200u) << "still light";
    EXPECT_EQ(U32At(b, 12), 0u);
    EXPECT_EQ(U16At(b, 20), 44u);
    ExpectFields(
        b, 0,
        {
            // The group and the two quests; the highest object id 0x801, plus one.
            {"HEDR", {0x9A, 0x99, 0xD9, 0x3F, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00}},
            {"CNAM", Text("Norvale", true)},
            {"MAST", Text("Skyrim.esm", true)},
            {"DATA", Bytes(8, 0)},
        });
    EXPECT_EQ(U32At(b, 4) + 24, kMenuGroupAt) << "the layout the tests below rely on";
}

TEST(PluginFileWithMenu, one_top_group_holds_the_sleep_quest_then_the_menu_quest) {
    Bytes b = WrittenWithMenu();
    ASSERT_GE(b.size(), kMenuQuestAt + 24);
    EXPECT_EQ(TypeAt(b, kMenuGroupAt), "GRUP");
    EXPECT_EQ(TypeAt(b, kMenuGroupAt + 8), "QUST");
    EXPECT_EQ(U32At(b, kMenuGroupAt + 12), 0u) << "a top group";
    EXPECT_EQ(TypeAt(b, kMenuSleepQuestAt), "QUST");
    EXPECT_EQ(kMenuSleepQuestAt + 24 + U32At(b, kMenuSleepQuestAt + 4), kMenuQuestAt);
    EXPECT_EQ(TypeAt(b, kMenuQuestAt), "QUST");
    const std::size_t end = kMenuQuestAt + 24 + U32At(b, kMenuQuestAt + 4);
    EXPECT_EQ(U32At(b, kMenuGroupAt + 4), end - kMenuGroupAt) << "the group counts its header";
    EXPECT_EQ(b.size(), end) << "nothing after the group";
}

TEST(PluginFileWithMenu, the_sleep_quest_is_the_same_record_but_for_its_files_index_1) {
    Bytes b = WrittenWithMenu();
    EXPECT_EQ(U32At(b, kMenuSleepQuestAt + 12), 0x01000800u) << "index 1: after Skyrim.esm";
    ExpectFields(b, kMenuSleepQuestAt, kSleepQuestFields);
    // Byte for byte the record of the file without the menu, its form id's top byte aside.
    Bytes alone = Written();
    Bytes record(b.begin() + kMenuSleepQuestAt, b.begin() + kMenuQuestAt);
    ASSERT_EQ(record.size(), alone.size() - kQuestAt);
    record[15] = 0x00;
    EXPECT_EQ(record, Bytes(alone.begin() + kQuestAt, alone.end()));
}

TEST(PluginFileWithMenu, the_menu_quest_is_form_0x01000801_with_these_fields_in_this_order) {
    Bytes b = WrittenWithMenu();
    EXPECT_EQ(U32At(b, kMenuQuestAt + 8), 0u) << "flags";
    EXPECT_EQ(U32At(b, kMenuQuestAt + 12), 0x01000801u);
    EXPECT_EQ(U32At(b, kMenuQuestAt + 16), 0u);
    EXPECT_EQ(U16At(b, kMenuQuestAt + 20), 44u);
    ExpectFields(
        b, kMenuQuestAt,
        {
            {"EDID", Text("NorvaleMenuQuest", true)},
            {"VMAD", kMenuVmad},
            {"FULL", Text("Norvale Menu", true)},
            // Starts with the game and runs once.
            {"DNAM", {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
            {"NEXT", {}},
            {"ANAM", {0x01, 0x00, 0x00, 0x00}}, // next alias id: one alias
            {"ALST", {0x00, 0x00, 0x00, 0x00}}, // alias 0 begins
            {"ALID", Text("PlayerAlias", true)},
            {"FNAM", {0x00, 0x00, 0x00, 0x00}},
            {"ALFR", {0x14, 0x00, 0x00, 0x00}}, // Skyrim.esm's player reference
            {"ALED", {}},
        });
}

TEST(PluginReader, the_written_file_reads_back_as_the_format_gives_it) {
    Bytes b = Written();
    companion::esp::File file;
    companion::esp::Damage damage;
    // Fatal on failure, with the reader's own message, since everything after it looks into what
    // Read filled in.
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    // Exact comparison of floats is right here: 1.70f rounds to the same bits, 0x3FD9999A, that
    // the file stores.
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
    // Find must tell a field that is there but empty from one that is absent, so the test asks for
    // a non-null result and not for data.
    EXPECT_NE(file.groups[0].records[0].Find("NEXT"), nullptr);
    ASSERT_EQ(file.quests.size(), 1u);
    const companion::esp::Quest& quest = file.quests[0];
    EXPECT_EQ(quest.formId, 0x800u);
    EXPECT_EQ(quest.editorId, "NorvaleQuest");
    EXPECT_EQ(quest.name, "Norvale");
    // DNAM begins with the bytes 01 01, read as one u16.
    EXPECT_EQ(quest.flags, 0x0101u);
    EXPECT_EQ(quest.priority, 0u);
    EXPECT_EQ(quest.type, 0u);
    EXPECT_EQ(quest.scripts.version, 5);
    EXPECT_EQ(quest.scripts.objectFormat, 2);
    ASSERT_EQ(quest.scripts.scripts.size(), 1u);
    EXPECT_EQ(quest.scripts.scripts[0].name, "NorvaleSleep");
    EXPECT_EQ(quest.scripts.scripts[0].status, 0u);
    EXPECT_EQ(quest.scripts.scripts[0].propertyCount, 0u);
    // What is left of VMAD after its one script: 30 bytes less 6 for version, format and count,
    // and less 17 for the script, leaves 7.
    EXPECT_EQ(quest.scripts.questPart, (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(PluginReader, the_listing_shows_each_record_and_field_decoded) {
    Bytes b = Written();
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    std::string listing = companion::esp::Listing(file);
    // The offsets follow from the layout: EDID at 80 + 24 = 0x68, VMAD 19 bytes later at 0x7B, and
    // so on to ANAM at 0xC5. A string ending in a line feed also fixes where its line stops; the
    // others leave the rest of the line open.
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
        // Each string is sought in the whole listing, so the order of the lines is not checked
        // here.
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\nin:\n" << listing;
    }
}

// Reads a copy of exactly `bytes`, in a buffer of its own size, so that the address checks see
// any read past its end.
bool ReadCopy(const Bytes& bytes, companion::esp::Damage& damage) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
    // An empty vector may give a null data(), which memcpy must not be handed even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    }
    companion::esp::File file;
    // An empty file reaches the reader as a null pointer with size 0, which it must answer with
    // damage and not by reading. The decoded file is dropped: callers want the verdict and the
    // damage.
    return companion::esp::Read(bytes.empty() ? nullptr : copy.get(), bytes.size(), file, damage);
}

// The reader refuses `bytes` (the case `name`) with its damage at `offset`, the damage's text
// `what` whole, or only holding it.
enum class Said { Whole, Holding };
void ExpectDamage(const std::string& name, const Bytes& bytes, std::size_t offset,
                  const std::string& what, Said said) {
    SCOPED_TRACE(name);
    companion::esp::Damage damage;
    ASSERT_FALSE(ReadCopy(bytes, damage));
    EXPECT_EQ(damage.offset, offset) << damage.what;
    if (said == Said::Whole) {
        EXPECT_EQ(damage.what, what);
    } else {
        EXPECT_NE(damage.what.find(what), std::string::npos) << damage.what;
    }
}

// A field and a header record made here, byte by byte, for files the writer never makes.
Bytes FieldBytes(const char* type, const Bytes& data) {
    // Takes exactly four characters of `type`. The size is a u16, low byte first, so `data` may
    // hold at most 65535 bytes; more would leave the stated size out of step with the field.
    Bytes out(type, type + 4);
    out.push_back(static_cast<unsigned char>(data.size()));
    out.push_back(static_cast<unsigned char>(data.size() >> 8));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
// Joins the fields after a 24-byte TES4 header whose form version is 44, then fills in the data
// size and flags. The fields are taken as they come, so a test can leave out HEDR or give it a
// wrong length while the record's own size stays right.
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
// The same version as the written file, a record count of 0 and the next object id 0x800.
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
    // Each MAST is followed by its DATA, and neither that nor the order of arrival may disturb the
    // list: the masters stand as in the file.
    EXPECT_EQ(file.decoded.masters, (std::vector<std::string>{"Skyrim.esm", "Update.esm"}));
    EXPECT_FALSE(file.decoded.light);
    EXPECT_EQ(file.decoded.recordCount, 0u);
    EXPECT_EQ(file.decoded.nextObjectId, 0x800u);
    EXPECT_TRUE(file.groups.empty());
    std::string listing = companion::esp::Listing(file);
    EXPECT_NE(listing.find("MAST at 0x"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"Update.esm\"\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("DATA at 0x"), std::string::npos) << listing;
    // The DATA field is listed as plain hex bytes.
    EXPECT_NE(listing.find("8 bytes: 00 00 00 00 00 00 00 00\n"), std::string::npos) << listing;
}

// A file made here: a light header with HEDR only (42 bytes), then a top QUST group (at 42)
// holding one quest of form id 0xABC (at 66) with these fields (from 90).
Bytes QuestFile(const std::vector<Bytes>& fields) {
    Bytes data;
    for (const Bytes& field : fields) {
        data.insert(data.end(), field.begin(), field.end());
    }
    // As in the header record, the sizes at 4 start as zeros and are put in once the content is
    // known, the record before the group that encloses it.
    Bytes record = {'Q', 'U', 'S', 'T', 0, 0, 0, 0, 0,  0, 0, 0,
                    0,   0,   0,   0,   0, 0, 0, 0, 44, 0, 0, 0};
    PutU32(record, 4, static_cast<std::uint32_t>(data.size()));
    PutU32(record, 12, 0xABC);
    record.insert(record.end(), data.begin(), data.end());
    Bytes group = {'G', 'R', 'U', 'P', 0, 0, 0, 0, 'Q', 'U', 'S', 'T',
                   0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0};
    // The group counts its own header and the quest's. With an EDID of "Q" (8 bytes) and a DNAM
    // (18), the data is 26, the record 50 and the group 74.
    PutU32(group, 4, static_cast<std::uint32_t>(24 + record.size()));
    group.insert(group.end(), record.begin(), record.end());
    Bytes b = HeaderRecord({FieldBytes("HEDR", kHedr)}, 0x200);
    b.insert(b.end(), group.begin(), group.end());
    return b;
}

// The written plugin has zero for priority and type, so a reader that took them from the wrong
// bytes could still pass on it. Here flags, priority and type all differ and are not zero, which
// pins each to its position.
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

TEST(PluginReader, the_file_with_the_menu_reads_back_with_its_master_aliases_and_properties) {
    Bytes b = WrittenWithMenu();
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    EXPECT_EQ(file.decoded.masters, (std::vector<std::string>{"Skyrim.esm"}));
    EXPECT_EQ(file.decoded.recordCount, 3u);
    EXPECT_EQ(file.decoded.nextObjectId, 0x802u);
    EXPECT_TRUE(file.decoded.light);
    ASSERT_EQ(file.quests.size(), 2u);
    const companion::esp::Quest& sleep = file.quests[0];
    EXPECT_EQ(sleep.formId, 0x01000800u);
    EXPECT_EQ(sleep.editorId, "NorvaleQuest");
    EXPECT_EQ(sleep.nextAliasId, 0u);
    EXPECT_TRUE(sleep.aliases.empty());
    ASSERT_EQ(sleep.scripts.scripts.size(), 1u);
    EXPECT_TRUE(sleep.scripts.scripts[0].properties.empty());
    EXPECT_TRUE(sleep.scripts.hasQuestPart);
    EXPECT_TRUE(sleep.scripts.aliases.empty());

    const companion::esp::Quest& menu = file.quests[1];
    EXPECT_EQ(menu.formId, 0x01000801u);
    EXPECT_EQ(menu.editorId, "NorvaleMenuQuest");
    EXPECT_EQ(menu.flags, 0x0101u);
    EXPECT_EQ(menu.nextAliasId, 1u);
    ASSERT_EQ(menu.aliases.size(), 1u);
    EXPECT_EQ(menu.aliases[0].id, 0u);
    EXPECT_EQ(menu.aliases[0].name, "PlayerAlias");
    EXPECT_EQ(menu.aliases[0].flags, 0u);
    EXPECT_TRUE(menu.aliases[0].forced);
    EXPECT_EQ(menu.aliases[0].forcedReference, 0x00000014u);
    const companion::esp::ScriptAttachment& vmad = menu.scripts;
    ASSERT_EQ(vmad.scripts.size(), 1u);
    EXPECT_EQ(vmad.scripts[0].name, "NorvaleMenu");
    EXPECT_EQ(vmad.scripts[0].status, 0u);
    ASSERT_EQ(vmad.scripts[0].properties.size(), 1u);
    const companion::esp::Property& modName = vmad.scripts[0].properties[0];
    EXPECT_EQ(modName.name, "ModName");
    EXPECT_EQ(modName.type, 2u);
    EXPECT_EQ(modName.status, 1u);
    ASSERT_EQ(modName.values.size(), 1u);
    EXPECT_EQ(modName.values[0].text, "Norvale");
    EXPECT_EQ(vmad.questPartVersion, 2);
    EXPECT_EQ(vmad.fragmentCount, 0u);
    EXPECT_EQ(vmad.fragmentFile, "");
    ASSERT_EQ(vmad.aliases.size(), 1u);
    EXPECT_EQ(vmad.aliases[0].aliasId, 0);
    EXPECT_EQ(vmad.aliases[0].questFormId, 0x01000801u);
    EXPECT_EQ(vmad.aliases[0].version, 5);
    EXPECT_EQ(vmad.aliases[0].objectFormat, 2);
    ASSERT_EQ(vmad.aliases[0].scripts.size(), 1u);
    EXPECT_EQ(vmad.aliases[0].scripts[0].name, "SKI_PlayerLoadGameAlias");
    EXPECT_EQ(vmad.aliases[0].scripts[0].status, 0u);
    EXPECT_TRUE(vmad.aliases[0].scripts[0].properties.empty());
}

TEST(PluginReader, the_listing_shows_the_master_the_aliases_and_the_properties) {
    Bytes b = WrittenWithMenu();
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    std::string listing = companion::esp::Listing(file);
    for (const char* line : {
             "HEDR at 0x18, 12 bytes: version 1.70 (9A 99 D9 3F), record count 3, next object "
             "id 0x802\n",
             "  MAST at 0x38, 11 bytes: \"Skyrim.esm\"\n",
             "  DATA at 0x49, 8 bytes: 00 00 00 00 00 00 00 00\n",
             "group QUST at 0x57: size 402, group type 0",
             "record QUST at 0x6F: data size 103, flags 0x00000000, form id 0x01000800",
             "record QUST at 0xEE: data size 227, flags 0x00000000, form id 0x01000801",
             "    VMAD at 0x11D, 91 bytes: version 5, object format 2, 1 script\n"
             "      script \"NorvaleMenu\": status 0, 1 properties\n"
             "        property \"ModName\": String, status 1, \"Norvale\"\n",
             "      quest's part version 2, 0 fragments, fragments' file \"\", 1 alias with "
             "scripts\n"
             "      alias 0 of quest 0x01000801 (this file's 0x000801): version 5, object format "
             "2, 1 script\n"
             "        script \"SKI_PlayerLoadGameAlias\": status 0, 0 properties\n",
             "    ANAM at 0x1A9, 4 bytes: next alias id 1\n"
             "    ALST at 0x1B3, 4 bytes: reference alias 0 begins\n"
             "    ALID at 0x1BD, 12 bytes: \"PlayerAlias\"\n"
             "    FNAM at 0x1CF, 4 bytes: alias flags 0x00000000\n"
             "    ALFR at 0x1D9, 4 bytes: forced reference 0x00000014 (\"Skyrim.esm\"'s "
             "0x000014)\n"
             "    ALED at 0x1E3, 0 bytes: empty\n",
         }) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\nin:\n" << listing;
    }
}

// A script attachment with a property of each of the format's types, by its bytes: one script
// "S", local, with ten properties, then the quest's part without aliases.
const Bytes kEveryTypeVmad = {
    0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 'S', 0x00, 0x0A, 0x00,
    // "o": an object, alias -1 (none), form id 0x00000014
    0x01, 0x00, 'o', 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x14, 0x00, 0x00, 0x00,
    // "s": a String "abc"
    0x01, 0x00, 's', 0x02, 0x01, 0x03, 0x00, 'a', 'b', 'c',
    // "i": an Int -2
    0x01, 0x00, 'i', 0x03, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,
    // "f": a Float 1.5 (0x3FC00000)
    0x01, 0x00, 'f', 0x04, 0x01, 0x00, 0x00, 0xC0, 0x3F,
    // "b": a Bool true
    0x01, 0x00, 'b', 0x05, 0x01, 0x01,
    // "O": an array of one object, alias 2 of the form 0x01000801, status 0
    0x01, 0x00, 'O', 0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x08, 0x00,
    0x01,
    // "S": an array of two Strings, "" and "x"
    0x01, 0x00, 'S', 0x0C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 'x',
    // "I": an array of two Ints, 7 and -2147483648
    0x01, 0x00, 'I', 0x0D, 0x01, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x80,
    // "F": an array of one Float, -1.0 (0xBF800000)
    0x01, 0x00, 'F', 0x0E, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF,
    // "B": an array of three Bools, false true false
    0x01, 0x00, 'B', 0x0F, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    // the quest's part: no fragment, no alias
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(PluginReader, a_property_of_each_type_is_decoded_and_listed_as_the_format_gives_it) {
    Bytes b = QuestFile({FieldBytes("VMAD", kEveryTypeVmad)});
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    ASSERT_EQ(file.quests.size(), 1u);
    ASSERT_EQ(file.quests[0].scripts.scripts.size(), 1u);
    const std::vector<companion::esp::Property>& p = file.quests[0].scripts.scripts[0].properties;
    ASSERT_EQ(p.size(), 10u);
    const char* names[] = {"o", "s", "i", "f", "b", "O", "S", "I", "F", "B"};
    const unsigned types[] = {1, 2, 3, 4, 5, 11, 12, 13, 14, 15};
    const std::size_t counts[] = {1, 1, 1, 1, 1, 1, 2, 2, 1, 3};
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].name, names[i]);
        EXPECT_EQ(p[i].type, types[i]) << names[i];
        EXPECT_EQ(p[i].status, i == 5 ? 0u : 1u) << names[i];
        ASSERT_EQ(p[i].values.size(), counts[i]) << names[i];
    }
    EXPECT_EQ(p[0].values[0].alias, -1);
    EXPECT_EQ(p[0].values[0].formId, 0x14u);
    EXPECT_EQ(p[1].values[0].text, "abc");
    EXPECT_EQ(p[2].values[0].integer, -2);
    EXPECT_EQ(p[3].values[0].real, 1.5f);
    EXPECT_TRUE(p[4].values[0].boolean);
    EXPECT_EQ(p[5].values[0].alias, 2);
    EXPECT_EQ(p[5].values[0].formId, 0x01000801u);
    EXPECT_EQ(p[6].values[0].text, "");
    EXPECT_EQ(p[6].values[1].text, "x");
    EXPECT_EQ(p[7].values[0].integer, 7);
    EXPECT_EQ(p[7].values[1].integer, -2147483647 - 1);
    EXPECT_EQ(p[8].values[0].real, -1.0f);
    EXPECT_FALSE(p[9].values[0].boolean);
    EXPECT_TRUE(p[9].values[1].boolean);
    EXPECT_FALSE(p[9].values[2].boolean);
    // QuestFile's header has no master: index 0 is the file's own, index 1 no file's.
    const std::string listing = companion::esp::Listing(file);
    for (const char* line : {
             "      script \"S\": status 0, 10 properties\n"
             "        property \"o\": Object, status 1, alias -1, form id 0x00000014 (this "
             "file's 0x000014)\n"
             "        property \"s\": String, status 1, \"abc\"\n"
             "        property \"i\": Int, status 1, -2\n"
             "        property \"f\": Float, status 1, 1.5\n"
             "        property \"b\": Bool, status 1, True\n"
             "        property \"O\": Object[], status 0, 1 element: alias 2, form id 0x01000801 "
             "(file index 1, past the 0 master(s))\n"
             "        property \"S\": String[], status 1, 2 elements: \"\", \"x\"\n"
             "        property \"I\": Int[], status 1, 2 elements: 7, -2147483648\n"
             "        property \"F\": Float[], status 1, 1 element: -1\n"
             "        property \"B\": Bool[], status 1, 3 elements: False, True, False\n",
         }) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\nin:\n" << listing;
    }
}

// A script, property or alias name and a String value that hold line feeds, quotes or bytes
// outside printable ASCII are listed escaped, each on its own line.
TEST(PluginReader, the_listing_escapes_the_names_and_texts_of_scripts_properties_and_aliases) {
    const Bytes vmad = {0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00, 'S',  '\n', '"',
                        0x00, 0x01, 0x00, 0x02, 0x00, 'p',  0xE9, 0x02, 0x01, 0x03, 0x00,
                        '\\', '\r', 'x',  0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes b = QuestFile({FieldBytes("VMAD", vmad), FieldBytes("ALST", {0x00, 0x00, 0x00, 0x00}),
                         FieldBytes("ALID", Text("a\nlias", true)), FieldBytes("ALED", {})});
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    const std::string listing = companion::esp::Listing(file);
    for (const char* line : {
             "      script \"S\\x0A\\x22\": status 0, 1 properties\n"
             "        property \"p\\xE9\": String, status 1, \"\\x5C\\x0Dx\"\n",
             ": \"a\\x0Alias\"\n",
         }) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\nin:\n" << listing;
    }
    // The header record and its HEDR (2 lines), the group, the quest, its VMAD with its script,
    // property and the quest's part's two lines (5), ALST, ALID and ALED.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 12) << listing;
}

TEST(PluginReader, a_quests_aliases_are_decoded_field_by_field_each_to_its_aled) {
    Bytes b = QuestFile(
        {FieldBytes("ANAM", {0x03, 0x00, 0x00, 0x00}), FieldBytes("ALST", {0x02, 0x00, 0x00, 0x00}),
         FieldBytes("ALID", Text("Second", true)), FieldBytes("FNAM", {0x01, 0x00, 0x00, 0x00}),
         FieldBytes("ALFR", {0x78, 0x56, 0x34, 0x12}), FieldBytes("ALED", {}),
         FieldBytes("ALST", {0x00, 0x00, 0x00, 0x00}), FieldBytes("ALID", Text("First", true)),
         FieldBytes("ALED", {})});
    companion::esp::File file;
    companion::esp::Damage damage;
    ASSERT_TRUE(companion::esp::Read(b.data(), b.size(), file, damage)) << damage.what;
    ASSERT_EQ(file.quests.size(), 1u);
    const companion::esp::Quest& quest = file.quests[0];
    EXPECT_EQ(quest.nextAliasId, 3u);
    ASSERT_EQ(quest.aliases.size(), 2u);
    EXPECT_EQ(quest.aliases[0].id, 2u);
    EXPECT_EQ(quest.aliases[0].name, "Second");
    EXPECT_EQ(quest.aliases[0].flags, 1u);
    EXPECT_TRUE(quest.aliases[0].forced);
    EXPECT_EQ(quest.aliases[0].forcedReference, 0x12345678u);
    EXPECT_EQ(quest.aliases[0].offset, 100u) << "its ALST, after ANAM's 10 bytes at 90";
    EXPECT_EQ(quest.aliases[1].id, 0u);
    EXPECT_EQ(quest.aliases[1].name, "First");
    EXPECT_FALSE(quest.aliases[1].forced);
}

TEST(PluginReader, an_alias_out_of_place_or_of_the_wrong_size_is_damage_where_it_lies) {
    const Bytes alst = FieldBytes("ALST", {0x00, 0x00, 0x00, 0x00});
    const Bytes aled = FieldBytes("ALED", {});
    struct Row {
        const char* name;
        std::vector<Bytes> fields; // from 90
        std::size_t offset;
        const char* what;
    };
    const Row rows[] = {
        {"an ALST of 3 bytes",
         {FieldBytes("ALST", {0, 0, 0}), aled},
         94,
         "ALST holds 3 bytes, not 4"},
        {"an ALED with no ALST", {aled}, 90, "ALED outside any alias (no ALST before it)"},
        {"an ALID with no ALST",
         {FieldBytes("ALID", Text("A", true))},
         90,
         "ALID outside any alias (no ALST before it)"},
        {"an ALFR after the ALED",
         {alst, aled, FieldBytes("ALFR", {0x14, 0, 0, 0})},
         106,
         "ALFR outside any alias (no ALST before it)"},
        {"an alias with no ALED",
         {alst, FieldBytes("ALID", Text("A", true))},
         90,
         "the alias begun here has no ALED before its record ends"},
        {"an ALST inside an alias",
         {alst, alst, aled},
         100,
         "ALST begins an alias inside the alias begun at 90, before its ALED"},
        {"an ALED of 1 byte", {alst, FieldBytes("ALED", {0})}, 104, "ALED holds 1 bytes, not 0"},
        {"an FNAM of 5 bytes",
         {alst, FieldBytes("FNAM", {0, 0, 0, 0, 0}), aled},
         104,
         "FNAM holds 5 bytes, not 4"},
        {"an ALFR of 2 bytes",
         {alst, FieldBytes("ALFR", {0x14, 0}), aled},
         104,
         "ALFR holds 2 bytes, not 4"},
        {"an ALID without its terminator",
         {alst, FieldBytes("ALID", Text("A", false)), aled},
         107,
         "ALID is not zero-terminated"},
        {"an ANAM of 3 bytes", {FieldBytes("ANAM", {1, 0, 0})}, 94, "ANAM holds 3 bytes, not 4"},
    };
    for (const Row& row : rows) {
        ExpectDamage(row.name, QuestFile(row.fields), row.offset, row.what, Said::Whole);
    }
}

TEST(PluginReader, a_count_or_a_length_in_vmad_past_its_bytes_is_damage_where_it_runs_out) {
    struct Row {
        const char* name;
        Bytes vmad;
        std::size_t offset; // VMAD's data begins at 96
        const char* what;
    };
    // The header (6 bytes), one script "A" (3), its status, its property count (2): 12 bytes.
    const Bytes script = {0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 'A', 0x00};
    const auto with = [&](const Bytes& more) {
        Bytes vmad = script;
        vmad.insert(vmad.end(), more.begin(), more.end());
        return vmad;
    };
    const Bytes noScript = {0x05, 0x00, 0x02, 0x00, 0x00, 0x00};
    const auto part = [&](const Bytes& more) {
        Bytes vmad = noScript;
        vmad.insert(vmad.end(), more.begin(), more.end());
        return vmad;
    };
    const Row rows[] = {
        // Two properties announced, one there (an Int, 9 bytes): the second's is missing at 21.
        {"a property count past the bytes left",
         with({0x02, 0x00, 0x01, 0x00, 'p', 0x03, 0x01, 0x2A, 0x00, 0x00, 0x00}), 117,
         "VMAD ends inside a property's name length (2 bytes needed, 0 left)"},
        {"a property's name past the bytes left", with({0x01, 0x00, 0x05, 0x00, 'p'}), 108,
         "VMAD ends inside a property's name (7 bytes needed, 3 left)"},
        {"a property with no type and status", with({0x01, 0x00, 0x01, 0x00, 'p', 0x02}), 111,
         "VMAD ends inside a property's type and status (2 bytes needed, 1 left)"},
        // The String's length 5 at 17, its bytes "ab" only.
        {"a String property whose length runs past the bytes left",
         with({0x01, 0x00, 0x01, 0x00, 's', 0x02, 0x01, 0x05, 0x00, 'a', 'b'}), 113,
         "VMAD ends inside a String value (7 bytes needed, 4 left)"},
        {"a String property cut inside its length",
         with({0x01, 0x00, 0x01, 0x00, 's', 0x02, 0x01, 0x05}), 113,
         "VMAD ends inside a String value's length (2 bytes needed, 1 left)"},
        {"an object property cut short",
         with({0x01, 0x00, 0x01, 0x00, 'o', 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x14}), 113,
         "VMAD ends inside an object value (8 bytes needed, 5 left)"},
        {"a Float property cut short", with({0x01, 0x00, 0x01, 0x00, 'f', 0x04, 0x01, 0x00}), 113,
         "VMAD ends inside a Float value (4 bytes needed, 1 left)"},
        {"a Bool property with no byte", with({0x01, 0x00, 0x01, 0x00, 'b', 0x05, 0x01}), 113,
         "VMAD ends inside a Bool value (1 bytes needed, 0 left)"},
        // An array of 0xFFFFFFFF Ints of which one is there: the second is missing at 25.
        {"an array's element count past the bytes left",
         with({0x01, 0x00, 0x01, 0x00, 'I', 0x0D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00,
               0x00}),
         121, "VMAD ends inside an Int value (4 bytes needed, 0 left)"},
        {"an array cut inside its count",
         with({0x01, 0x00, 0x01, 0x00, 'B', 0x0F, 0x01, 0x03, 0x00}), 113,
         "VMAD ends inside an array's element count (4 bytes needed, 2 left)"},
        {"a property of type 6", with({0x01, 0x00, 0x01, 0x00, 'x', 0x06, 0x01, 0x00}), 111,
         "the property \"x\" of the script \"A\" has type 6, which is none of the format's (1 "
         "to 5, 11 to 15)"},
        {"a property of type 0", with({0x01, 0x00, 0x01, 0x00, 'x', 0x00, 0x01}), 111,
         "has type 0"},
        {"a Bool of 2", with({0x01, 0x00, 0x01, 0x00, 'b', 0x05, 0x01, 0x02}), 113,
         "a Bool value of 2, neither 0 nor 1"},
        {"a quest's part cut inside its fragment count", part({0x02, 0x00}), 102,
         "VMAD ends inside the quest's part's version and fragment count (3 bytes needed, 2 "
         "left)"},
        {"a quest's part with fragments", part({0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}), 103,
         "the quest's part has 1 fragments, which are not read"},
        {"a fragments' file name past the bytes left", part({0x02, 0x00, 0x00, 0x04, 0x00, 'f'}),
         105, "VMAD ends inside the fragments' file name (6 bytes needed, 3 left)"},
        {"a quest's part with no alias count", part({0x02, 0x00, 0x00, 0x00, 0x00}), 107,
         "VMAD ends inside the quest's part's alias count (2 bytes needed, 0 left)"},
        // Two aliases announced, one there (14 bytes, no script): the second's is missing at 27.
        {"an alias count past the bytes left",
         part({0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
               0x01, 0x08, 0x00, 0x01, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00}),
         123, "VMAD ends inside an alias's object value (8 bytes needed, 0 left)"},
        {"an alias cut inside its script count",
         part({0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
               0x00, 0x01, 0x08, 0x00, 0x01, 0x05, 0x00, 0x02, 0x00, 0x01}),
         117,
         "VMAD ends inside an alias's version, object format and script count (6 bytes "
         "needed, 5 left)"},
        {"an alias's script count past the bytes left",
         part({0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
               0x01, 0x08, 0x00, 0x01, 0x05, 0x00, 0x02, 0x00, 0x01, 0x00}),
         123, "VMAD ends inside a script's name length (2 bytes needed, 0 left)"},
        {"a byte after the quest's part", part({0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}),
         109, "1 byte(s) after the quest's part, which belong to nothing"},
    };
    for (const Row& row : rows) {
        ExpectDamage(row.name, QuestFile({FieldBytes("VMAD", row.vmad)}), row.offset, row.what,
                     Said::Holding);
    }
}

// ---- the writer on descriptions of other files: what it makes of each part the format gives.

namespace writer = companion::plugin_writer;

// A quest of the given object id and editor id, with no script, alias or name.
writer::Quest BareQuest(std::uint32_t objectId, const char* editorId) {
    writer::Quest quest;
    quest.objectId = objectId;
    quest.editorId = editorId;
    return quest;
}

TEST(PluginWriter, a_property_of_each_type_is_written_as_the_format_gives_it) {
    writer::Plugin plugin;
    writer::Quest quest = BareQuest(0x800, "Q");
    quest.scripts = {writer::Script{"S",
                                    {
                                        {"o", writer::ObjectValue{-1, 0x14}},
                                        {"s", std::string("abc")},
                                        {"i", std::int32_t{-2}},
                                        {"f", 1.5f},
                                        {"b", true},
                                        {"O", std::vector<writer::ObjectValue>{{2, 0x01000801}}, 0},
                                        {"S", std::vector<std::string>{"", "x"}},
                                        {"I", std::vector<std::int32_t>{7, -2147483647 - 1}},
                                        {"F", std::vector<float>{-1.0f}},
                                        {"B", std::vector<bool>{false, true, false}},
                                    }}};
    plugin.quests = {quest};
    Bytes b = writer::Write(plugin);
    // The header record of HEDR and CNAM (56 bytes) and the group's header: the quest at 80.
    std::vector<WalkedField> fields = FieldsOf(b, kQuestAt);
    ASSERT_GE(fields.size(), 2u);
    EXPECT_EQ(fields[1].type, "VMAD");
    EXPECT_EQ(fields[1].data, kEveryTypeVmad);
}

TEST(PluginWriter, masters_give_the_files_own_index_and_the_header_counts_what_follows_it) {
    writer::Plugin plugin;
    plugin.author = "A";
    plugin.description = "D";
    plugin.masters = {"One.esm", "Two.esm"};
    plugin.light = false;
    writer::Quest first = BareQuest(0x1234, "First");
    writer::ReferenceAlias unscripted{3, "Three", 0x10, 0x01000D62, {}};
    writer::ReferenceAlias scripted{1, "One", 0, 0x00000014, {writer::Script{"X", {}}}};
    first.aliases = {unscripted, scripted};
    writer::Quest second = BareQuest(0x900, "Second");
    second.flags = 0x0001;
    second.priority = 0x40;
    second.type = 6;
    plugin.quests = {first, second};
    Bytes b = writer::Write(plugin);
    EXPECT_EQ(U32At(b, 8), 0u) << "not light";
    ExpectFields(
        b, 0,
        {
            // A group and two quests; the highest object id 0x1234, plus one.
            {"HEDR", {0x9A, 0x99, 0xD9, 0x3F, 0x03, 0x00, 0x00, 0x00, 0x35, 0x12, 0x00, 0x00}},
            {"CNAM", Text("A", true)},
            {"SNAM", Text("D", true)},
            {"MAST", Text("One.esm", true)},
            {"DATA", Bytes(8, 0)},
            {"MAST", Text("Two.esm", true)},
            {"DATA", Bytes(8, 0)},
        });
    // 24 + 18 + 8 + 8 + 14 + 14 + 14 + 14: the group at 114, the first quest at 138.
    ASSERT_EQ(U32At(b, 4), 90u);
    const std::size_t firstAt = 138;
    EXPECT_EQ(U32At(b, firstAt + 12), 0x02001234u) << "index 2: after the two masters";
    ExpectFields(
        b, firstAt,
        {
            {"EDID", Text("First", true)},
            // No script of the quest's own; in its part only the alias with a script.
            {"VMAD", {0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x34, 0x12, 0x00, 0x02, 0x05,
                      0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 'X',  0x00, 0x00, 0x00}},
            {"FULL", Text("", true)},
            {"DNAM", {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
            {"NEXT", {}},
            {"ANAM", {0x04, 0x00, 0x00, 0x00}}, // the highest alias id 3, plus one
            {"ALST", {0x03, 0x00, 0x00, 0x00}},
            {"ALID", Text("Three", true)},
            {"FNAM", {0x10, 0x00, 0x00, 0x00}},
            {"ALFR", {0x62, 0x0D, 0x00, 0x01}},
            {"ALED", {}},
            {"ALST", {0x01, 0x00, 0x00, 0x00}},
            {"ALID", Text("One", true)},
            {"FNAM", {0x00, 0x00, 0x00, 0x00}},
            {"ALFR", {0x14, 0x00, 0x00, 0x00}},
            {"ALED", {}},
        });
    const std::size_t secondAt = firstAt + 24 + U32At(b, firstAt + 4);
    EXPECT_EQ(U32At(b, secondAt + 12), 0x02000900u);
    // A quest with no script anywhere has no script attachment.
    ExpectFields(
        b, secondAt,
        {
            {"EDID", Text("Second", true)},
            {"FULL", Text("", true)},
            {"DNAM", {0x01, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}},
            {"NEXT", {}},
            {"ANAM", {0x00, 0x00, 0x00, 0x00}},
        });
    EXPECT_EQ(b.size(), secondAt + 24 + U32At(b, secondAt + 4));
}

TEST(PluginWriter, a_file_of_no_record_is_its_header_alone_counting_none) {
    Bytes b = writer::Write(writer::Plugin{});
    ExpectFields(
        b, 0,
        {
            {"HEDR", {0x9A, 0x99, 0xD9, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00}},
            {"CNAM", Text("Norvale", true)},
        });
    EXPECT_EQ(b.size(), 56u) << "no group";
}

TEST(PluginWriter, a_description_the_format_cannot_hold_is_refused) {
    struct Row {
        const char* name;
        std::function<void(writer::Plugin&)> spoil;
    };
    const Row rows[] = {
        {"an object id below 0x800", [](writer::Plugin& p) { p.quests[0].objectId = 0x7FF; }},
        {"an object id past a light plugin's 0xFFF",
         [](writer::Plugin& p) { p.quests[0].objectId = 0x1000; }},
        {"an object id past 24 bits",
         [](writer::Plugin& p) {
             p.light = false;
             p.quests[0].objectId = 0x01000800;
         }},
        {"two quests of one object id",
         [](writer::Plugin& p) { p.quests.push_back(BareQuest(0x800, "Again")); }},
        {"two aliases of one id",
         [](writer::Plugin& p) {
             p.quests[0].aliases = {{0, "A", 0, 0x14, {}}, {0, "B", 0, 0x14, {}}};
         }},
        {"an alias with a script and an id past an i16",
         [](writer::Plugin& p) {
             p.quests[0].aliases = {{0x8000, "A", 0, 0x14, {writer::Script{"X", {}}}}};
         }},
        {"an alias id that leaves no next one",
         [](writer::Plugin& p) {
             p.quests[0].aliases = {{0xFFFFFFFF, "A", 0, 0x14, {}}};
         }},
        {"no editor id", [](writer::Plugin& p) { p.quests[0].editorId.clear(); }},
        {"an editor id with a zero inside",
         [](writer::Plugin& p) { p.quests[0].editorId = std::string("A\0B", 3); }},
        {"an alias name with a zero inside",
         [](writer::Plugin& p) {
             p.quests[0].aliases = {{0, std::string("A\0", 2), 0, 0x14, {}}};
         }},
        {"a master with a zero inside",
         [](writer::Plugin& p) { p.masters = {std::string("A.esm\0", 6)}; }},
        {"a master with no name", [](writer::Plugin& p) { p.masters = {""}; }},
        {"255 masters", [](writer::Plugin& p) { p.masters.assign(255, "M.esm"); }},
        {"a script with no name",
         [](writer::Plugin& p) {
             p.quests[0].scripts = {writer::Script{"", {}}};
         }},
        {"a script name of 65536 bytes",
         [](writer::Plugin& p) {
             p.quests[0].scripts = {writer::Script{std::string(65536, 'a'), {}}};
         }},
        {"a property with no name",
         [](writer::Plugin& p) {
             p.quests[0].scripts = {writer::Script{"X", {{"", std::int32_t{1}}}}};
         }},
        // Each fits its own count, but the VMAD field then holds more than 65535 bytes.
        {"a field past 65535 bytes",
         [](writer::Plugin& p) {
             p.quests[0].scripts = {writer::Script{
                 "X", {{"a", std::string(40000, 'x')}, {"b", std::string(40000, 'y')}}}};
         }},
        {"a String value of 65536 bytes",
         [](writer::Plugin& p) {
             p.quests[0].scripts = {writer::Script{"X", {{"a", std::string(65536, 'x')}}}};
         }},
    };
    for (const Row& row : rows) {
        writer::Plugin plugin;
        plugin.quests = {BareQuest(0x800, "Q")};
        row.spoil(plugin);
        EXPECT_THROW((void)writer::Write(plugin), std::invalid_argument) << row.name;
    }
    // The edges themselves are written.
    writer::Plugin edges;
    edges.masters.assign(254, "M.esm");
    edges.quests = {BareQuest(0x800, "Q"), BareQuest(0xFFF, "R")};
    edges.quests[0].aliases = {{0x7FFF, "A", 0, 0x14, {writer::Script{"X", {}}}}};
    EXPECT_NO_THROW((void)writer::Write(edges));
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
    // The decoded value keeps the raw text, line feed and quotes included; escaping belongs to the
    // listing.
    EXPECT_EQ(file.quests[0].editorId, "Q\nrecord QUST at 0x0: \"x\"");
    const std::string listing = companion::esp::Listing(file);
    // The quote is escaped although it is printable, since a bare one would seem to close the text
    // early. The backslash below is escaped for a like reason: otherwise text spelling out \x0A
    // could not be told from a real line feed.
    EXPECT_NE(listing.find(": \"Q\\x0Arecord QUST at 0x0: \\x22x\\x22\"\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find(": \"caf\\xE9\\x09\\x5C\"\n"), std::string::npos) << listing;
    // One line each for the header record, HEDR, the group, the quest, EDID and FULL. A seventh
    // would mean that the line feed inside the editor id got through.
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
        ExpectDamage(row.name, QuestFile({FieldBytes("VMAD", row.vmad)}), row.offset, row.whatHolds,
                     Said::Whole);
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
        ExpectDamage(row.name, row.file, row.offset, row.whatHolds, Said::Holding);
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

TEST(PluginReader, the_file_with_the_menu_cut_short_anywhere_is_damaged_where_the_cut_begins) {
    Bytes whole = WrittenWithMenu();
    for (std::size_t length = 0; length < whole.size(); ++length) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        companion::esp::Damage damage;
        ASSERT_FALSE(ReadCopy(cut, damage)) << length;
        // The header record (0..24), its data size (at 4), the group's header (87..111) and the
        // group's size (at 91): the first of them that the cut leaves incomplete. The header
        // record alone holds none of the three its HEDR announces: the damage is at that count.
        std::size_t expected = length < 24              ? 0
                               : length < kMenuGroupAt  ? 4
                               : length == kMenuGroupAt ? 34
                               : length < 111           ? 87
                                                        : 91;
        EXPECT_EQ(damage.offset, expected) << "cut at " << length << ": " << damage.what;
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
        ExpectDamage(row.name, b, row.offset, row.whatHolds, Said::Holding);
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
        // One property, then read from the quest's part: its name's length 2, the name 00 00,
        // and at 0x9C the type 0, none of the format's.
        {"a property count of 1 over the quest's part", 0x96, 1, 0x9C,
         "has type 0, which is none of the format's"},
    };
    for (const Row& row : rows) {
        Bytes b = Written();
        b.at(row.at) = row.value;
        ExpectDamage(row.name, b, row.offset, row.whatHolds, Said::Holding);
    }
}

// Every byte of the file set to each of a few hostile values: the reader returns, reads nothing
// past the buffer (the address checks), and any damage it names lies inside the file.
TEST(PluginReader, any_single_spoilt_byte_ends_in_a_verdict_never_a_crash) {
    for (const Bytes& whole : {Written(), WrittenWithMenu()}) {
        SCOPED_TRACE(std::to_string(whole.size()) + "-byte file");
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
}

} // namespace
