// The host's co-save file: its bytes as the substitute host writes them, what a load hands the
// plugin from it (each of its own sections, a damaged file as far as it holds, nothing from a
// file of another signature or format), and norvale_inspect, the players' program, run as a
// player runs it on files of every kind.
#include "support/child.h"
#include "support/fixture.h"
#include "support/inspector.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::Record;
using substitute::Section;

// The records' numbers are written lowest byte first, so this ID stands in a file as the bytes 6C
// 76 72 4E and a hex view shows its text backwards. The inspector's expected lines repeat the
// number and the text as literals, so a change here must be made there too.
constexpr u32 kNorvale = 0x4E72766C; // "Nrvl"
// This version and the runtime below go into each header that FileBytes writes. The inspector's
// expected "co-save: format 1, ..." lines spell both out in hex, and the byte comparisons with the
// substitute host's own files need them to equal what that host writes.
constexpr u32 kHostVersion = 0x02000170;
constexpr u32 kRuntime = 0x01050320;
constexpr u32 kLoadOrder = 0x504C474E; // "PLGN", the host's own record
// The explicit length keeps the closing zero: eleven characters and the zero make 12. Built from
// the literal alone, the string would end before the zero, and every length and offset derived
// from it would be one short.
const std::string kNorvaleEsp("Norvale.esp\0", 12);

// A co-save written here field by field from the host's layout, apart from the substitute's
// own writer, so that a fault shared by its writer and its reader still shows.
class FileBytes {
  public:
    // Takes exactly four characters and no terminator, so the pointer must lead to at least four.
    // The signature is written this way rather than through U32 so that it lies in the file in
    // reading order.
    FileBytes& Chars(const char* four) {
        bytes_.append(four, 4);
        return *this;
    }
    // Writes the lowest byte first whatever the machine's own order: 84 becomes 54 00 00 00. The
    // mask keeps one byte of each shift, so the four rounds together cover the whole value.
    FileBytes& U32(u32 v) {
        for (int i = 0; i < 4; ++i) {
            bytes_ += static_cast<char>((v >> (8 * i)) & 0xFFu);
        }
        return *this;
    }
    // Adds the bytes as they are, without a length or padding. Nothing compares them with the
    // length given to RecordHeader, which is what lets a row declare 73 bytes and supply 72.
    FileBytes& Data(const std::vector<unsigned char>& data) {
        bytes_.append(data.begin(), data.end());
        return *this;
    }
    // Writes 20 bytes: the signature and four numbers. The section count is only what the file
    // claims, so a caller may count more or fewer sections than it goes on to write. The defaults
    // make a header the host accepts; the damaged rows replace one of them at a time.
    FileBytes& Header(u32 sections, const char* signature = "SKSE", u32 format = 1) {
        return Chars(signature).U32(format).U32(kHostVersion).U32(kRuntime).U32(sections);
    }
    // Writes 12 bytes. The length covers what follows this header, the records' own headers
    // included: one record of 72 bytes makes 12 + 72 = 84. The caller works it out, and a wrong
    // one is written as given.
    FileBytes& SectionHeader(u32 uniqueId, u32 records, u32 length) {
        return U32(uniqueId).U32(records).U32(length);
    }
    // Writes 12 bytes. Unlike a section's length, this one counts the record's data alone, so the
    // plugin's record says 72 inside a section that says 84.
    FileBytes& RecordHeader(u32 type, u32 version, u32 length) {
        return U32(type).U32(version).U32(length);
    }
    // The host's own section as the substitute host writes it: one record "PLGN" of the
    // loaded game plugins' names, each ending in a zero.
    FileBytes& HostSection(const std::string& names) {
        // The size includes the zero behind each name. For Norvale.esp alone it is 12, so the
        // section says 12 + 12 = 24 and takes 36 bytes with its own header; after the 20 bytes of
        // the file's header, the next section begins at byte 56.
        const auto length = static_cast<u32>(names.size());
        return SectionHeader(0, 1, 12 + length).RecordHeader(kLoadOrder, 1, length).Text(names);
    }
    FileBytes& Text(const std::string& text) {
        bytes_ += text;
        return *this;
    }
    // Keeps the first `size` bytes and leaves every declared length and count as it was, which is
    // how a file broken off in the middle looks. The size must not exceed what is already written,
    // because resize would then add zeros instead.
    FileBytes& Cut(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Binary mode is needed because text mode on Windows puts a carriage return before each byte 0x0A,
// which would shift everything behind it. The stream is a temporary, destroyed at the end of the
// statement, so the file is closed before the caller hands it to a host or to the inspector. An
// older file of the same name is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The buffer's 72 bytes, little-endian floats in skill order.
std::vector<unsigned char> Image(const Buffer& slots) {
    // The tests compare these images instead of the floats: as floats, -0.0 equals 0.0 and a NaN
    // differs even from itself, while the bytes tell the first two apart and match an identical
    // NaN. For example, 1.5f has the bits 0x3FC00000 and gives 00 00 C0 3F.
    std::vector<unsigned char> bytes;
    for (const float f : slots) {
        const u32 b = Bits(f);
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<unsigned char>((b >> (8 * i)) & 0xFFu));
        }
    }
    return bytes;
}

// Builds a buffer from skill indices as the game counts them, so that the rows need no slot
// numbers. Skills left out hold zero, and a skill named twice keeps its last value.
Buffer Slots(std::initializer_list<std::pair<u32, float>> points) {
    Buffer slots{};
    for (const auto& [skill, value] : points) {
        // The first skill index is 6, so skill 17 lands in slot 11. An index below 6 wraps round
        // to a huge unsigned number, and at() refuses it just as it refuses one past the last
        // slot, instead of writing outside the buffer.
        slots.at(skill - kFirstSkill) = value;
    }
    return slots;
}

// 1.5 + 30 + 10 + 0.25 = 41.75 points held back; every value exact in a float.
const Buffer kKnown = Slots({{6, 1.5f}, {8, 30.0f}, {17, 10.0f}, {23, 0.25f}});
// Fills no slot that kKnown fills, so the two cannot be confused: a load that leaves the earlier
// buffer in place, adds to it or takes another plugin's record comes out different from kKnown and
// from an empty buffer.
const Buffer kOther = Slots({{10, 99.0f}, {20, 7.0f}});
const Buffer kUnpayable = Slots({{6, 2.0f},
                                 {9, std::numeric_limits<float>::infinity()},
                                 {15, std::numeric_limits<float>::quiet_NaN()},
                                 {16, -2.5f},
                                 {22, 4.0f}});

// The inspector's table of kKnown, its spaces collapsed: each skill by the name the game's menus
// show, and the internal one the log uses beside it where the two differ.
const std::vector<std::string> kKnownTable = {"skill held back",
                                              "6 One-handed (OneHanded) 1.50",
                                              "7 Two-handed (TwoHanded) 0.00",
                                              "8 Archery (Marksman) 30.00",
                                              "9 Block 0.00",
                                              "10 Smithing 0.00",
                                              "11 Heavy Armor (HeavyArmor) 0.00",
                                              "12 Light Armor (LightArmor) 0.00",
                                              "13 Pickpocket 0.00",
                                              "14 Lockpicking 0.00",
                                              "15 Sneak 0.00",
                                              "16 Alchemy 0.00",
                                              "17 Speech (Speechcraft) 10.00",
                                              "18 Alteration 0.00",
                                              "19 Conjuration 0.00",
                                              "20 Destruction 0.00",
                                              "21 Illusion 0.00",
                                              "22 Restoration 0.00",
                                              "23 Enchanting 0.25",
                                              "all 18 41.75"};

// A whole co-save with Norvale's one record of `slots`, as the plugin writes it.
FileBytes SoundFile(const Buffer& slots) {
    // Comes to 116 bytes: 20 for the file's header, 12 for the section's, 12 for the record's and
    // 72 of data. Rows that cut this file count from there: at 115 bytes, exactly the last byte of
    // the data is gone.
    FileBytes f;
    f.Header(1).SectionHeader(kNorvale, 1, 84).RecordHeader(kDataType, 1, 72).Data(Image(slots));
    return f;
}

// What the substitute host writes for a game with only Norvale.esp loaded: its own section,
// then Norvale's one record of `slots`.
FileBytes SavedFile(const Buffer& slots) {
    // Comes to 152 bytes: 56 up to the end of the host's section, then Norvale's 96. The rows that
    // cut this file at 59, 64 and 120 bytes depend on these offsets, as does the substr(56) in
    // DamagedRows, so a longer plugin name in the host's section would move them all.
    FileBytes f;
    f.Header(2).HostSection(kNorvaleEsp).SectionHeader(kNorvale, 1, 84);
    f.RecordHeader(kDataType, 1, 72).Data(Image(slots));
    return f;
}

// Takes the first list by value, so that it can be extended and handed back without touching the
// caller's. The rows use it to put their own lines before the shared table.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One file and what the inspector must make of it. The lines in `says` are looked for in their
// order, behind the "file: " line that ExpectInspection puts in front, so a row names only the
// lines that matter to it.
struct InspectorRow {
    std::string name;
    std::string file; // in the test's folder
    // In the rows of these tests, 0 goes with a whole file, even one without a section of
    // Norvale's or with a slot below zero; 1 with a file that cannot be opened or was not named; 2
    // with a damaged or empty one; and 3 with a whole file holding something the plugin passes
    // over, stops at or never pays, or two sections of its ID.
    unsigned long exitCode;
    std::vector<std::string> says;
};

// One row, traced by the caller; what the inspector printed, for further checks.
Inspection ExpectInspection(const std::string& directory, const InspectorRow& row) {
    // The path is absolute, because the inspector prints the path it was given and the first
    // expected line repeats it.
    const std::string path = directory + "\\" + row.file;
    // The bytes are read before the run and again after it, so each row also shows that the
    // inspector left its file as it was.
    const std::string before = ReadWhole(path);
    const Inspection seen = Inspect(directory, {path});
    EXPECT_EQ(seen.exitCode, row.exitCode) << seen.output;
    EXPECT_TRUE(SaysInOrder(seen.lines, Concat({"file: " + path}, row.says))) << seen.output;
    EXPECT_EQ(ReadWhole(path), before) << "the inspector changed the file";
    return seen;
}

void ExpectInspections(const std::string& directory, const std::vector<InspectorRow>& rows) {
    for (const InspectorRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectInspection(directory, row);
    }
}

// The lines of `lines` that begin with `prefix`, in order.
std::vector<std::string> LinesBeginning(const std::vector<std::string>& lines,
                                        const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // rfind with a start position of 0 can match only at the very beginning, so this asks
        // whether the line starts with the prefix and does not search the rest of it.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// A count of bytes left, as a damage line gives it, can be no more than the file holds: a count
// that went below zero shows as one near 2^64.
::testing::AssertionResult CountsLeftWithin(const std::string& line, std::size_t fileSize) {
    // Only numbers followed by one of these three wordings are counts of bytes left. In "it says
    // 84 bytes, but only 83 are left in the file" the 84 is what the file declares and is passed
    // over, and the 83 is checked. Declared lengths must stay out of it, as 4294967295 is a
    // correct one in some rows.
    static const std::regex left(R"(([0-9]+)( bytes are left| are left| of 12 bytes left))");
    for (std::sregex_iterator it(line.begin(), line.end(), left), end; it != end; ++it) {
        // stoull holds every value below 2^64, so a count that wrapped round, such as
        // 18446744073709551615 for -1, is read and reported rather than thrown out as too large. A
        // line without such a count passes.
        if (std::stoull((*it)[1].str()) > fileSize) {
            return ::testing::AssertionFailure()
                   << (*it)[1].str() << " bytes left in a file of " << fileSize << ": " << line;
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- damaged files, shared by the load and the inspector

const std::string kNoSection =
    "no Norvale section (unique ID 0x4E72766C \"Nrvl\"): the plugin writes its record at every "
    "save, an empty one too, so when this game was saved Norvale was not loaded, or it refused "
    "to run (another game runtime, or the editor), or its record could not be opened. A game "
    "loaded from this save starts with nothing held back.";
const std::string kLoadsNothing = "the plugin loads nothing from its section: this save brings "
                                  "no held-back experience";
const std::string kReadsOn = "The host reads each section as far as the file holds it and goes "
                             "on with the next; the sections above are what it finds.";

// What the inspector says when the damage lies at Norvale's own section header, at byte `at`.
std::string Unreadable(const std::string& at) {
    // `at` is the byte where the section's header begins, counted from the start of the file: 20
    // when it follows the file's header directly, 56 when the host's own section stands between
    // them.
    return "Norvale's section is there but unreadable: its unique ID 0x4E72766C \"Nrvl\" begins "
           "a section header at byte " +
           at +
           ", where the damage above lies, so the host hands the plugin nothing from it. A game "
           "loaded from this save starts with nothing held back.";
}

// What a load gives the plugin from a damaged file, and what the inspector says last of it.
enum class Gets { Nothing, Known };

// One damaged file with what both the host and the inspector must say of it. Each test puts its
// own reader's words around the entries of `damage`, so the texts here are the part the two share:
// a change of wording in one reader only fails the other's test.
struct DamagedRow {
    // More than a label: a later test finds two of the rows by this text, so renaming a row means
    // changing it there as well.
    const char* name;
    std::string bytes;
    std::vector<std::string> damage; // every fault the host and the inspector name, in order
    bool refused;                    // the host reads none of it: no load callback at all
    std::vector<std::string> log;    // between the load's begin and end lines
    Gets gets;
    std::string last; // the inspector's last words on it
};

// Used with a count below 72, for a record whose data stops early. The file's header and the
// record's own length are left to the caller and still claim the whole 72 bytes.
std::vector<unsigned char> FirstBytes(const Buffer& slots, std::size_t count) {
    std::vector<unsigned char> bytes = Image(slots);
    bytes.resize(count);
    return bytes;
}

std::vector<DamagedRow> DamagedRows() {
    const std::string sound = SoundFile(kKnown).Bytes();
    // Both readers count sections from 1. This prefix fits files where Norvale's section comes
    // first; rows built from SavedFile have the host's section before it and spell out "section 2"
    // themselves.
    const std::string norvale = "section 1 (unique ID 0x4E72766C): ";
    const std::string invalid = "empty or invalid data";
    const std::string plgn = "unhandled type 504C474E"; // the host's own record, read last
    const std::string table = "all 18 41.75";
    const std::string saved = SavedFile(kKnown).Bytes();
    // Norvale's section of the saved file, its header at byte 56 after the host's section.
    const std::string norvaleSection = saved.substr(56);
    // The numbers in `damage` follow from the offsets. The file cut at 115 bytes has its section's
    // content at byte 32, so 115 - 32 = 83 bytes are left, and 83 - 12 = 71 for the record's data.
    // The saved file cut at 120 has that content at byte 68, so 52 bytes are left, and 52 - 12 =
    // 40 for the data. Tests number their files by a row's place in this list.
    return {
        {"the file's header cut short at 4 bytes",
         FileBytes().Header(1).Cut(4).Bytes(),
         {"the header is cut short: 4 of its 20 bytes"},
         true,
         {},
         Gets::Nothing,
         ""},
        {"the file's header cut short at 19 bytes",
         FileBytes(SoundFile(kKnown)).Cut(19).Bytes(),
         {"the header is cut short: 19 of its 20 bytes"},
         true,
         {},
         Gets::Nothing,
         ""},
        {"a wrong signature",
         "SKSF" + sound.substr(4),
         {"the file does not begin with the signature \"SKSE\""},
         true,
         {},
         Gets::Nothing,
         ""},
        {"the signature's bytes the wrong way round",
         "ESKS" + sound.substr(4),
         {"the file does not begin with the signature \"SKSE\""},
         true,
         {},
         Gets::Nothing,
         ""},
        {"format version 2",
         FileBytes().Header(1, "SKSE", 2).Bytes() + sound.substr(20),
         {"format version 2, not 1"},
         true,
         {},
         Gets::Nothing,
         ""},
        // Norvale's unique ID is where the host looked for a section header: its section is
        // there, and the damage is why the plugin gets nothing from it.
        {"a section's header cut short after Norvale's unique ID",
         FileBytes().Header(1).U32(kNorvale).U32(1).Bytes(),
         {"section 1 of 1: its header is cut short (8 of 12 bytes left)"},
         false,
         {},
         Gets::Nothing,
         Unreadable("20")},
        {"a sound save cut 8 bytes into Norvale's section header",
         FileBytes(SavedFile(kKnown)).Cut(64).Bytes(),
         {"section 2 of 2: its header is cut short (8 of 12 bytes left)"},
         false,
         {plgn},
         Gets::Nothing,
         Unreadable("56")},
        {"Norvale's section after the last one the file's header counts",
         FileBytes().Header(1).HostSection(kNorvaleEsp).Bytes() + norvaleSection,
         {"96 bytes are left after the last of its 1 sections"},
         false,
         {plgn},
         Gets::Nothing,
         Unreadable("56")},
        // No sign of Norvale's section: three bytes cannot say whose header they begin, and its
        // unique ID inside another plugin's record is no section header.
        {"a sound save cut 3 bytes into Norvale's section header",
         FileBytes(SavedFile(kKnown)).Cut(59).Bytes(),
         {"section 2 of 2: its header is cut short (3 of 12 bytes left)"},
         false,
         {plgn},
         Gets::Nothing,
         kNoSection},
        {"Norvale's section header inside another plugin's record, the next header cut short",
         FileBytes()
             .Header(2)
             .SectionHeader(7, 1, 24)
             .RecordHeader(0x41424344u, 1, 12)
             .SectionHeader(kNorvale, 1, 84)
             .U32(0x41414141u)
             .U32(1)
             .Bytes(),
         {"section 2 of 2: its header is cut short (8 of 12 bytes left)"},
         false,
         {},
         Gets::Nothing,
         kNoSection},
        {"a record's header cut short",
         FileBytes().Header(1).SectionHeader(kNorvale, 1, 8).U32(kDataType).U32(1).Bytes(),
         {norvale + "record 1 of 1: its header is cut short (8 of 12 bytes left in the section)"},
         false,
         {},
         Gets::Nothing,
         kLoadsNothing},
        // The host goes on from the file's end, not from the section's declared one: no count
        // of bytes left after the last section, below zero or otherwise.
        {"a section's length one byte past the end",
         FileBytes(SoundFile(kKnown)).Cut(115).Bytes(),
         {norvale + "it says 84 bytes, but only 83 are left in the file",
          norvale + "record 1 says 72 bytes of data, but only 71 are left in the section"},
         false,
         {invalid},
         Gets::Nothing,
         kLoadsNothing},
        // Bounded by the file's end, the record is whole: the host hands it over.
        {"a section's length of 0xFFFFFFFF",
         FileBytes()
             .Header(1)
             .SectionHeader(kNorvale, 1, 0xFFFFFFFFu)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kKnown))
             .Bytes(),
         {norvale + "it says 4294967295 bytes, but only 84 are left in the file"},
         false,
         {"read data"},
         Gets::Known,
         table},
        {"a record's length past the end of its section",
         FileBytes()
             .Header(1)
             .SectionHeader(kNorvale, 1, 84)
             .RecordHeader(kDataType, 1, 73)
             .Data(Image(kKnown))
             .Bytes(),
         {norvale + "record 1 says 73 bytes of data, but only 72 are left in the section"},
         false,
         {invalid},
         Gets::Nothing,
         kLoadsNothing},
        {"a record's length of 0xFFFFFFFF",
         FileBytes()
             .Header(1)
             .SectionHeader(kNorvale, 1, 84)
             .RecordHeader(kDataType, 1, 0xFFFFFFFFu)
             .Data(Image(kKnown))
             .Bytes(),
         {norvale + "record 1 says 4294967295 bytes of data, but only 72 are left in the section"},
         false,
         {invalid},
         Gets::Nothing,
         kLoadsNothing},
        // A reader bounded by the file's end would hand the plugin the next section's bytes.
        {"a record that runs into the next section",
         FileBytes()
             .Header(2)
             .SectionHeader(kNorvale, 1, 12 + 40)
             .RecordHeader(kDataType, 1, 72)
             .Data(FirstBytes(kKnown, 40))
             .SectionHeader(7, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kOther))
             .Bytes(),
         {norvale + "record 1 says 72 bytes of data, but only 40 are left in the section"},
         false,
         {invalid},
         Gets::Nothing,
         kLoadsNothing},
        {"a damaged section between two good ones",
         FileBytes()
             .Header(3)
             .HostSection(kNorvaleEsp)
             .SectionHeader(0x41414141u, 1, 12 + 20)
             .RecordHeader(0x41424344u, 1, 200)
             .Data(std::vector<unsigned char>(20, 0xEE))
             .SectionHeader(kNorvale, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kKnown))
             .Bytes(),
         {"section 2 (unique ID 0x41414141): record 1 says 200 bytes of data, but only 20 are "
          "left in the section"},
         false,
         {"read data"},
         Gets::Known,
         table},
        {"a co-save cut off inside Norvale's record",
         FileBytes(SavedFile(kKnown)).Cut(120).Bytes(),
         {"section 2 (unique ID 0x4E72766C): it says 84 bytes, but only 52 are left in the file",
          "section 2 (unique ID 0x4E72766C): record 1 says 72 bytes of data, but only 40 are "
          "left in the section"},
         false,
         {invalid},
         Gets::Nothing,
         kLoadsNothing},
        {"more sections counted than the file holds",
         FileBytes().Header(2).Bytes() + sound.substr(20),
         {"section 2 of 2: its header is cut short (0 of 12 bytes left)"},
         false,
         {"read data"},
         Gets::Known,
         table},
        {"bytes after the last section",
         sound + std::string(4, '\0'),
         {"4 bytes are left after the last of its 1 sections"},
         false,
         {"read data"},
         Gets::Known,
         table},
        {"a section longer than its records",
         FileBytes()
             .Header(1)
             .SectionHeader(kNorvale, 1, 88)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kKnown))
             .U32(0)
             .Bytes(),
         {norvale + "4 bytes are left after its last record"},
         false,
         {"read data"},
         Gets::Known,
         table},
    };
}

class CosaveFileTest : public PluginTest {};

// Compares whole files byte for byte with ones built by FileBytes, so a difference in the order of
// the sections, a length or a version fails as surely as one in the data.
TEST_F(CosaveFileTest, a_save_writes_the_hosts_file_beside_the_save_and_nothing_else) {
    struct Row {
        const char* name;
        const char* save;
        // The name the host must derive from `save`: an extension is replaced, and a name without
        // one gets .skse added.
        const char* cosave;
        // False makes the host refuse to open the plugin's record during the save. The plugin then
        // has no record to show, and the expected file counts one section, the host's own.
        bool recordOpens;
        std::string bytes;
    };
    const Row rows[] = {
        {"the host's section, then the plugin's one record", "Saves\\Save 12 - Whiterun.ess",
         "Saves\\Save 12 - Whiterun.skse", true, SavedFile(kKnown).Bytes()},
        {"a save without an extension", "Saves\\quick", "Saves\\quick.skse", true,
         SavedFile(kKnown).Bytes()},
        // A plugin that writes no record has no section; the host's own is always there.
        {"no record, no section of the plugin's", "Saves\\refused.ess", "Saves\\refused.skse",
         false, FileBytes().Header(1).HostSection(kNorvaleEsp).Bytes()},
    };
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    // The host is given paths inside this folder, so it must exist before the first save. The path
    // is relative to the current folder, as are those in the rows.
    ASSERT_TRUE(CreateDirectoryA("Saves", nullptr));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The buffer and the answer to opening a record are both set again for every row, because
        // the one host plays them all and the last row's refusal would otherwise depend on the
        // order of the rows.
        RestoreBuffer(kKnown);
        host.SetOpenRecordResult(row.recordOpens);

        host.SaveGame(row.save);

        EXPECT_EQ(ReadWhole(row.cosave), row.bytes);
        EXPECT_EQ(GetFileAttributesA(row.save), INVALID_FILE_ATTRIBUTES)
            << "the host writes the co-save only; the save is the game's";
    }
}

// Each file replaces game.skse and is loaded into a game already holding kOther. The row then
// checks two things: the exact log lines, which show how many times the host called the plugin and
// what it made of each record, and the buffer left at the end.
TEST_F(CosaveFileTest, a_load_hands_the_plugin_each_of_its_sections_in_file_order) {
    std::vector<unsigned char> odd(71, 0x5A);
    const std::string begin = "Serialization_Load begin";
    const std::string end = "Serialization_Load end";
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::string> log; // from the first call's begin line to the last's end
        // Rows whose file brings nothing expect an empty buffer, not kOther: the game's earlier
        // experience must go even when nothing takes its place.
        Buffer after;
    };
    const std::vector<Row> rows = {
        // The 71-byte record is not read by the plugin: the host must skip it whole to reach
        // the next record's header.
        {"Norvale's section between two others, a record it skips before its own",
         FileBytes()
             .Header(3)
             .SectionHeader(0x41414141u, 1, 20)
             .RecordHeader(0x41424344u, 1, 8)
             .U32(1)
             .U32(2)
             .SectionHeader(kNorvale, 2, 12 + 71 + 12 + 72)
             .RecordHeader(kDataType, 1, 71)
             .Data(odd)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kKnown))
             .SectionHeader(0x5A5A5A5Au, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kOther))
             .Bytes(),
         {begin, "empty or invalid data", "read data", end},
         kKnown},
        {"another plugin's DATA record before Norvale's",
         FileBytes()
             .Header(2)
             .SectionHeader(7, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kOther))
             .SectionHeader(kNorvale, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kKnown))
             .Bytes(),
         {begin, "read data", end},
         kKnown},
        // Two plugins that registered one unique ID: the host hands over both sections, one
        // call each, and the later record wins.
        {"two sections of Norvale's unique ID, another plugin's between them",
         FileBytes()
             .Header(4)
             .HostSection(kNorvaleEsp)
             .SectionHeader(kNorvale, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kOther))
             .SectionHeader(7, 1, 20)
             .RecordHeader(0x41424344u, 1, 8)
             .U32(1)
             .U32(2)
             .SectionHeader(kNorvale, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kKnown))
             .Bytes(),
         {begin, "read data", end, begin, "read data", end},
         kKnown},
        {"two sections of Norvale's unique ID, the later one of another type",
         FileBytes()
             .Header(2)
             .SectionHeader(kNorvale, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kKnown))
             .SectionHeader(kNorvale, 1, 20)
             .RecordHeader(0x41424344u, 1, 8)
             .U32(1)
             .U32(2)
             .Bytes(),
         {begin, "read data", end, begin, "unhandled type 41424344", end},
         kKnown},
        // No section of the plugin's: the host still calls it after the last section, and its
        // record calls report the last record header it read, its own "PLGN".
        {"only the host's section",
         FileBytes().Header(1).HostSection(kNorvaleEsp).Bytes(),
         {begin, "unhandled type 504C474E", end},
         Buffer{}},
        // A stale header that looks like the plugin's own: its data lies elsewhere and reads
        // as 0 bytes, which replace nothing.
        {"the host's section ends in a record like the plugin's",
         FileBytes()
             .Header(2)
             .SectionHeader(0, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kOther))
             .SectionHeader(7, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kOther))
             .Bytes(),
         {begin, "empty or invalid data", end},
         Buffer{}},
        {"only other plugins' sections",
         FileBytes()
             .Header(1)
             .SectionHeader(7, 1, 84)
             .RecordHeader(kDataType, 1, 72)
             .Data(Image(kOther))
             .Bytes(),
         {begin, end},
         Buffer{}},
        {"no section at all", FileBytes().Header(0).Bytes(), {begin, end}, Buffer{}},
    };
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile("game.skse", row.bytes);
        RestoreBuffer(kOther); // a load must replace what the game held before
        // Counted after the buffer has been set and right before the load, so that lines logged by
        // the setup stay out of the comparison.
        const std::size_t linesBefore = LogLines().size();

        // The host is given the save's name and finds game.skse by it. No game.ess is written
        // here: the substitute host reads the co-save only.
        host.LoadGame("game.ess");

        // The whole list must be equal, so an extra call or an additional record line fails too.
        // It is compared before the next statement saves the game, whose own lines would otherwise
        // follow.
        EXPECT_EQ(LogLinesSince(linesBefore), row.log);
        // The plugin's buffer is seen from outside by saving it once more, under another name so
        // that the file being tested is not overwritten, and reading that record back.
        EXPECT_EQ(Image(SavedBuffer("probe.ess")), Image(row.after));
    }
}

TEST_F(CosaveFileTest, a_save_without_a_co_save_is_reverted_and_never_loaded) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    RestoreBuffer(kKnown);
    // Forgets the host calls made while the buffer was being set, so that the check on
    // GetNextRecordInfo below sees only those of this load.
    host.ClearCalls();
    const std::size_t linesBefore = LogLines().size();

    host.LoadGame("no co-save here.ess");

    EXPECT_TRUE(LogLinesSince(linesBefore).empty()) << "the load callback ran";
    EXPECT_TRUE(host.Calls("GetNextRecordInfo").empty());
    // The buffer held kKnown before, so an empty one can only come from the revert. Without that
    // starting value, a load that did nothing at all would pass.
    EXPECT_EQ(Image(SavedBuffer("probe.ess")), Image(Buffer{})) << "the revert did not run";
}

// Loads each file in turn, in a game that holds kOther before each; says after each what the
// load logged and what the buffer came out as.
NORVALE_CHILD(loads_damaged_cosaves) {
    substitute::Substitute host;
    std::string why;
    if (!ReadyToPlay(host, {"Norvale.esp"}, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    for (const std::string& save : args) {
        // Starts every file from the same buffer. One that brings nothing must end in "is empty";
        // if kOther survived a load, the line would say "holds something else".
        host.LoadRecords({DataRecord(kOther)});
        const std::size_t linesBefore = substitute::ReadLogLines().size();
        host.LoadGame(save);
        // Read before the buffer is saved below, because a save may log lines of its own and these
        // would be joined to the load's.
        const std::vector<std::string> log = substitute::ReadLogLines();
        std::string joined;
        for (std::size_t i = linesBefore; i < log.size(); ++i) {
            // The parent test builds its expected text with the same " | " between lines, so the
            // separator must be changed in both places.
            joined += (joined.empty() ? "" : " | ") + log[i];
        }
        Buffer slots{};
        const bool saved = SaveAndRead(host, "probe.ess", slots);
        // Emptying stderr before this row's line and stdout after it keeps the two streams in step
        // when they share one output. The parent test checks that the host's messages about a file
        // come before the line that sums it up.
        std::fflush(stderr);
        std::printf("after %s: %s; the buffer %s\n", save.c_str(),
                    joined.empty() ? "(no log line)" : joined.c_str(),
                    !saved                            ? "could not be saved"
                    : Image(slots) == Image(Buffer{}) ? "is empty"
                    : Image(slots) == Image(kKnown)   ? "holds the sound file's"
                                                      : "holds something else");
        std::fflush(stdout);
    }
    return 0;
}

// All the files are loaded by one child process, one after another in the same game, so a file
// that upset the host or the plugin would show in the rows after it. The child's output is then
// taken apart row by row.
TEST_F(CosaveFileTest, a_damaged_file_is_read_as_far_as_it_holds_and_a_bad_header_loads_nothing) {
    std::vector<DamagedRow> rows = DamagedRows();
    // Added here and not in DamagedRows, because the inspector has words of its own for an empty
    // file, which another test checks. To the host it is simply a header with 0 of its 20 bytes.
    rows.push_back({"an empty file",
                    "",
                    {"the header is cut short: 0 of its 20 bytes"},
                    true,
                    {},
                    Gets::Nothing,
                    ""});
    std::vector<std::string> saves;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        WriteFile("damaged-" + std::to_string(i) + ".skse", rows[i].bytes);
        saves.push_back("damaged-" + std::to_string(i) + ".ess");
    }
    // Loaded last, after every damaged file: the same running host must still read a sound one in
    // full.
    WriteFile("sound.skse", SoundFile(kKnown).Bytes());
    saves.push_back("sound.ess");

    ChildProcess child;
    std::string why;
    ASSERT_TRUE(
        child.Start(loads_damaged_cosaves, saves, Directory(), Directory() + "\\child.out", &why))
        << why;
    const bool ended = child.Wait(120000);
    if (!ended) {
        // A child that has not finished is ended before its output is read and before the
        // assertion below leaves the test, so it does not go on running in the test's folder.
        child.End(1);
    }
    const std::string output = child.Output();
    ASSERT_TRUE(ended) << output;
    ASSERT_EQ(child.ExitCode(), 0u) << output;
    ASSERT_TRUE(child.Returned()) << output;
    std::vector<std::string> lines = substitute::SplitLogLines(output);
    for (std::string& line : lines) {
        // Text output on Windows ends lines in CR LF, and the comparison below is exact. For a
        // line that is empty or only a carriage return, find_last_not_of gives npos, and npos + 1
        // is 0, so the whole line is erased, as it should be.
        line.erase(line.find_last_not_of('\r') + 1);
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DamagedRow& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string n = std::to_string(i);
        // Rebuilds what the child prints for the row, for example "Serialization_Load begin | read
        // data | Serialization_Load end". For a refused file it is not used: there the plugin's
        // load callback does not run and the child prints "(no log line)".
        std::string log = "Serialization_Load begin | ";
        for (const std::string& line : row.log) {
            log += line + " | ";
        }
        log += "Serialization_Load end";
        // The host names every fault of the file, and nothing more, before the load.
        std::vector<std::string> host;
        for (const std::string& damage : row.damage) {
            host.push_back(row.refused
                               ? "substitute host: refused the co-save damaged-" + n +
                                     ".skse: " + damage + "; no plugin gets a record"
                               : "substitute host: the co-save damaged-" + n +
                                     ".skse is damaged: " + damage + "; read as far as it goes");
        }
        // The file's name is matched up to its extension and the colon or words behind it, so the
        // lines about damaged-1.skse do not take in those about damaged-10.skse.
        const std::string file = " the co-save damaged-" + n + ".skse";
        std::vector<std::string> named;
        for (const std::string& line : LinesBeginning(lines, "substitute host: ")) {
            if (line.find(file + ":") != std::string::npos ||
                line.find(file + " is damaged:") != std::string::npos) {
                named.push_back(line);
            }
        }
        // Equality of the whole lists is what shows that each fault is named once, in order, and
        // that no other is reported. The check in order further down would let additional lines
        // pass.
        EXPECT_EQ(named, host) << output;
        // A refused file also expects an empty buffer: the plugin is given nothing to load, yet
        // what the game held before is still cleared.
        const std::string after =
            "after damaged-" + n + ".ess: " + (row.refused ? "(no log line)" : log) +
            "; the buffer " + (row.gets == Gets::Known ? "holds the sound file's" : "is empty");
        // With the summary added behind the faults, the search in order also proves that the host
        // named them before the load was over.
        host.push_back(after);
        EXPECT_TRUE(SaysInOrder(lines, host)) << output;
    }
    EXPECT_TRUE(SaysInOrder(lines, {"after sound.ess: Serialization_Load begin | read data | "
                                    "Serialization_Load end; the buffer holds the sound file's"}))
        << output;
}

// ---- the inspector

TEST_F(CosaveFileTest, the_inspector_reads_files_the_substitute_host_made_from_known_buffers) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    RestoreBuffer(kKnown);
    host.SaveGame("one.ess");
    // The record exactly as the plugin wrote it. It is used again in the files below, so these
    // surround a real record with foreign ones instead of an imitation.
    const std::vector<Record> norvale = host.SavedRecords();
    ASSERT_EQ(norvale.size(), 1u);
    const Record abcd{0x41424344u, 1, {1, 2, 3}};
    const Record xyzw{0x58595A57u, 3, std::vector<unsigned char>(16, 0xEE)};
    const Record otherData{kDataType, 1, Image(kOther)};
    const Section before1{0x41414141u, {abcd}};
    const Section before2{7, {otherData, abcd}};
    const Section after{0x5A5A5A5Au, {xyzw}};
    // The writer is given the save's name, as the host would be, and the rows name the .skse file
    // that results.
    ASSERT_TRUE(substitute::WriteCosaveFile("several.ess",
                                            {before1, before2, Section{kNorvale, norvale}, after}));
    ASSERT_TRUE(
        substitute::WriteCosaveFile("around.ess", {Section{kNorvale, {abcd, norvale[0], xyzw}}}));
    ASSERT_TRUE(
        substitute::WriteCosaveFile("then-other.ess", {Section{kNorvale, {norvale[0], xyzw}}}));
    ASSERT_TRUE(substitute::WriteCosaveFile("others-only.ess", {before2, after}));
    ASSERT_TRUE(substitute::WriteCosaveFile(
        "short.ess", {Section{kNorvale, {Record{kDataType, 1, std::vector<unsigned char>(71)}}}}));
    // One byte more than the plugin writes. Together with the 71-byte file it pins the accepted
    // size from both sides, and the data in front of the additional byte is good, so only the
    // length can be the reason for skipping it.
    std::vector<unsigned char> longer = Image(kKnown);
    longer.push_back(0);
    ASSERT_TRUE(substitute::WriteCosaveFile("long.ess",
                                            {Section{kNorvale, {Record{kDataType, 1, longer}}}}));
    ASSERT_TRUE(substitute::WriteCosaveFile(
        "version2.ess", {Section{kNorvale, {Record{kDataType, 2, Image(kKnown)}}}}));
    ASSERT_TRUE(substitute::WriteCosaveFile(
        "version2-then-good.ess",
        {Section{kNorvale, {Record{kDataType, 2, Image(kOther)}, norvale[0]}}}));
    ASSERT_TRUE(
        substitute::WriteCosaveFile("two-sections.ess", {Section{kNorvale, {otherData}}, before1,
                                                         Section{kNorvale, {norvale[0]}}}));
    ASSERT_TRUE(substitute::WriteCosaveFile("empty-then-record.ess",
                                            {Section{kNorvale, {}}, Section{kNorvale, norvale}}));
    ASSERT_TRUE(substitute::WriteCosaveFile("record-then-empty.ess",
                                            {Section{kNorvale, norvale}, Section{kNorvale, {}}}));
    // Makes the plugin's record fail to open for one save, which gives a file with the host's
    // section alone. The answer is set back before the next save, which needs the record to be
    // written.
    host.SetOpenRecordResult(false);
    host.SaveGame("nothing.ess");
    host.SetOpenRecordResult(true);
    RestoreBuffer(kUnpayable);
    host.SaveGame("unpayable.ess");

    const std::string header = "co-save: format 1, host version 0x02000170, game runtime "
                               "0x01050320, ";
    // The start of the line shared by every sound record of the plugin's; a row adds what became
    // of the record. Type 0x44415441 is shown as "DATA" because the inspector prints a type's
    // letters from the highest byte down.
    const std::string data72 = "record 1: type 0x44415441 \"DATA\", version 1, 72 bytes: ";
    const std::string& noSection = kNoSection;
    const std::string& nothing = kLoadsNothing;
    const std::string hostOwn = "unique ID 0x00000000: 1 record(s) (the host's own)";
    // Being replaced and being skipped are told apart here. With two sections of one ID, both
    // records are read and the later wins; after a foreign type or version within one section, the
    // plugin stops, so a good record behind it counts for nothing and the inspector must not print
    // its table.
    const std::vector<InspectorRow> rows = {
        {"one plugin: the plugin's own save", "one.skse", 0,
         Concat({header + "2 plugin section(s)", hostOwn,
                 "unique ID 0x4E72766C \"Nrvl\": 1 record(s)", "Norvale's section: 1 record(s)",
                 data72 + "the held-back experience"},
                kKnownTable)},
        {"several plugins before and after Norvale's section", "several.skse", 0,
         Concat({header + "4 plugin section(s)", "unique ID 0x41414141 \"AAAA\": 1 record(s)",
                 "unique ID 0x00000007: 2 record(s)", "unique ID 0x4E72766C \"Nrvl\": 1 record(s)",
                 "unique ID 0x5A5A5A5A \"ZZZZ\": 1 record(s)", "Norvale's section: 1 record(s)",
                 data72 + "the held-back experience"},
                kKnownTable)},
        {"another type before Norvale's record: the plugin stops there",
         "around.skse",
         3,
         {"Norvale's section: 3 record(s)",
          "record 1: type 0x41424344 \"ABCD\", version 1, 3 bytes: not a record the plugin "
          "writes; it stops reading here",
          "record 2: type 0x44415441 \"DATA\", version 1, 72 bytes: not read: the plugin stopped "
          "before it",
          "record 3: type 0x58595A57 \"XYZW\", version 3, 16 bytes: not read: the plugin "
          "stopped before it",
          nothing}},
        {"another type after Norvale's record", "then-other.skse", 3,
         Concat({"Norvale's section: 2 record(s)", data72 + "the held-back experience",
                 "record 2: type 0x58595A57 \"XYZW\", version 3, 16 bytes: not a record the "
                 "plugin writes; it stops reading here"},
                kKnownTable)},
        {"other plugins only", "others-only.skse", 0, {header + "2 plugin section(s)", noSection}},
        {"a plugin that wrote no record",
         "nothing.skse",
         0,
         {header + "1 plugin section(s)", hostOwn, noSection}},
        {"a record of 71 bytes",
         "short.skse",
         3,
         {"record 1: type 0x44415441 \"DATA\", version 1, 71 bytes: the plugin writes 72 bytes "
          "and skips this record",
          nothing}},
        {"a record of 73 bytes",
         "long.skse",
         3,
         {"record 1: type 0x44415441 \"DATA\", version 1, 73 bytes: the plugin writes 72 bytes "
          "and skips this record",
          nothing}},
        {"a record of version 2",
         "version2.skse",
         3,
         {"record 1: type 0x44415441 \"DATA\", version 2, 72 bytes: the plugin writes version "
          "1; it stops reading here",
          nothing}},
        // The plugin stops at the version-2 record: the good one behind it is never read.
        {"a record of version 2, then a good one",
         "version2-then-good.skse",
         3,
         {"Norvale's section: 2 record(s)",
          "record 1: type 0x44415441 \"DATA\", version 2, 72 bytes: the plugin writes version "
          "1; it stops reading here",
          "record 2: type 0x44415441 \"DATA\", version 1, 72 bytes: not read: the plugin "
          "stopped before it",
          nothing}},
        {"two sections of Norvale's unique ID: the later record wins", "two-sections.skse", 3,
         Concat({header + "3 plugin section(s)", "unique ID 0x4E72766C \"Nrvl\": 1 record(s)",
                 "unique ID 0x41414141 \"AAAA\": 1 record(s)",
                 "unique ID 0x4E72766C \"Nrvl\": 1 record(s)",
                 "2 sections carry Norvale's unique ID: two plugins share the ID. The host hands "
                 "each to the plugin in turn, in file order, so a later record replaces an "
                 "earlier one.",
                 "Norvale's section 1 of 2: 1 record(s)",
                 data72 + "the held-back experience, replaced by a later record",
                 "Norvale's section 2 of 2: 1 record(s)", data72 + "the held-back experience"},
                kKnownTable)},
        // One record between them is still two sections of the ID: two plugins share it.
        {"two sections of Norvale's unique ID, the earlier one empty", "empty-then-record.skse", 3,
         Concat({header + "2 plugin section(s)", "unique ID 0x4E72766C \"Nrvl\": 0 record(s)",
                 "unique ID 0x4E72766C \"Nrvl\": 1 record(s)",
                 "2 sections carry Norvale's unique ID: two plugins share the ID. The host hands "
                 "each to the plugin in turn, in file order, so a later record replaces an "
                 "earlier one.",
                 "Norvale's section 1 of 2: 0 record(s)", "Norvale's section 2 of 2: 1 record(s)",
                 data72 + "the held-back experience"},
                kKnownTable)},
        {"two sections of Norvale's unique ID, the later one empty", "record-then-empty.skse", 3,
         Concat({header + "2 plugin section(s)", "unique ID 0x4E72766C \"Nrvl\": 1 record(s)",
                 "unique ID 0x4E72766C \"Nrvl\": 0 record(s)",
                 "Norvale's section 1 of 2: 1 record(s)", data72 + "the held-back experience",
                 "Norvale's section 2 of 2: 0 record(s)"},
                kKnownTable)},
        {"slots that are not finite, and one owed",
         "unpayable.skse",
         3,
         {data72 + "the held-back experience", "6 One-handed (OneHanded) 2.00",
          "9 Block infinite never paid: infinite", "15 Sneak NaN never paid: not a number",
          "16 Alchemy -2.50 owed: later gains fill it first", "22 Restoration 4.00", "all 18 6.00",
          "1 skill(s) are owed experience (below zero): the next gains into such a skill fill it "
          "before anything is held back; the total leaves them out",
          "2 slot(s) hold a value the plugin never pays (infinite or NaN): a fault of the file; "
          "the plugin sends every gain into such a skill straight to the game, and the total "
          "leaves them out"}},
    };
    ExpectInspections(Directory(), rows);
}

// Every fault of the file is named once, where it lies, and nothing else is called damage.
TEST_F(CosaveFileTest, the_inspector_calls_a_damaged_file_damaged_where_it_is) {
    const std::vector<DamagedRow> damaged = DamagedRows();
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        const DamagedRow& row = damaged[i];
        SCOPED_TRACE(row.name);
        const std::string file = "damaged-" + std::to_string(i) + ".skse";
        WriteFile(Directory() + "\\" + file, row.bytes);
        std::vector<std::string> lines;
        for (const std::string& damage : row.damage) {
            // A refused file is introduced differently because nothing behind its header is read.
            // Both forms begin with "damaged: ", which the filter below relies on.
            lines.push_back(row.refused ? "damaged: not a co-save the host reads: " + damage
                                        : "damaged: " + damage);
        }
        std::vector<std::string> says = lines;
        if (row.refused) {
            says.push_back("The host hands no plugin a record from this file: a game loaded from "
                           "this save gets nothing held back.");
        } else {
            says.push_back(kReadsOn);
            // What follows from the damage for the player: the table's last line when the record
            // still reaches the plugin, otherwise the reason why nothing does. It must come after
            // the faults.
            says.push_back(row.last);
        }
        const Inspection seen = ExpectInspection(Directory(), {row.name, file, 2, says});
        const std::vector<std::string> named = LinesBeginning(seen.lines, "damaged: ");
        // The filtered lines must equal the row's list exactly. ExpectInspection only looks for
        // lines in order and would not notice a fault reported twice or one too many.
        EXPECT_EQ(named, lines) << seen.output;
        for (const std::string& line : named) {
            // Runs on the lines the inspector really printed, so even when the wording differs
            // from the expected one, a count that wrapped below zero is reported as such.
            EXPECT_TRUE(CountsLeftWithin(line, row.bytes.size()));
        }
    }
}

// Looks at the part of the output the previous test leaves open: the list of sections, where only
// the broken one is marked "(damaged)", and for the record cut short, how many of its bytes its
// section holds.
TEST_F(CosaveFileTest, the_inspector_shows_the_sections_before_the_damage_and_names_the_damaged) {
    const std::vector<DamagedRow> damaged = DamagedRows();
    const std::vector<InspectorRow> rows = {
        {"a damaged section between two good ones", "between.skse", 2,
         Concat({"co-save: format 1, host version 0x02000170, game runtime 0x01050320, 3 plugin "
                 "section(s)",
                 "unique ID 0x00000000: 1 record(s) (the host's own)",
                 "unique ID 0x41414141 \"AAAA\": 1 record(s) (damaged)",
                 "unique ID 0x4E72766C \"Nrvl\": 1 record(s)",
                 "damaged: section 2 (unique ID 0x41414141): record 1 says 200 bytes of data, but "
                 "only 20 are left in the section",
                 kReadsOn, "Norvale's section: 1 record(s)",
                 "record 1: type 0x44415441 \"DATA\", version 1, 72 bytes: the held-back "
                 "experience"},
                kKnownTable)},
        {"a co-save cut off inside Norvale's record",
         "cut.skse",
         2,
         {"unique ID 0x00000000: 1 record(s) (the host's own)",
          "unique ID 0x4E72766C \"Nrvl\": 1 record(s) (damaged)",
          "damaged: section 2 (unique ID 0x4E72766C): it says 84 bytes, but only 52 are left in "
          "the file",
          "damaged: section 2 (unique ID 0x4E72766C): record 1 says 72 bytes of data, but only 40 "
          "are left in the section",
          kReadsOn,
          "record 1: type 0x44415441 \"DATA\", version 1, 72 bytes: its section holds only 40 of "
          "them; the plugin skips this record",
          kLoadsNothing}},
    };
    // The bytes are taken from the shared rows by name. If a name no longer matched, its file
    // would not be written, and the inspector would fail to open it instead of reporting damage.
    for (const DamagedRow& row : damaged) {
        if (std::string(row.name) == "a damaged section between two good ones") {
            WriteFile(Directory() + "\\between.skse", row.bytes);
        } else if (std::string(row.name) == "a co-save cut off inside Norvale's record") {
            WriteFile(Directory() + "\\cut.skse", row.bytes);
        }
    }
    ExpectInspections(Directory(), rows);
}

TEST_F(CosaveFileTest, the_inspector_prints_every_value_whole_and_sums_in_double) {
    struct ValueRow {
        const char* name;
        Buffer slots;
        unsigned long exitCode;
        std::vector<std::string> says;
    };
    // Between them the rows fix the form of the numbers: two decimals for amounts such as 3.00 and
    // still for a value just under 10^28, written with all its digits, but an exponent for 10^30.
    // The exponent form has nine significant digits, enough to tell any float from its neighbours,
    // which is why 1e30f appears as 1.00000002e+30.
    const std::vector<ValueRow> values = {
        // Owed is no fault of the file: a sound save.
        {"a slot below zero is owed",
         Slots({{7, -12.5f}, {12, 3.0f}}),
         0,
         {"7 Two-handed (TwoHanded) -12.50 owed: later gains fill it first",
          "12 Light Armor (LightArmor) 3.00", "all 18 3.00",
          "1 skill(s) are owed experience (below zero): the next gains into such a skill fill it "
          "before anything is held back; the total leaves them out"}},
        // Nothing held back, whatever the sign of its zero: neither owed nor shown as "-0.00".
        {"a slot of -0.0 is nothing held back",
         Slots({{7, -0.0f}, {12, 3.0f}}),
         0,
         {"7 Two-handed (TwoHanded) 0.00", "12 Light Armor (LightArmor) 3.00", "all 18 3.00"}},
        {"the largest float",
         Slots({{6, std::numeric_limits<float>::max()}}),
         0,
         {"6 One-handed (OneHanded) 3.40282347e+38", "all 18 3.40282347e+38"}},
        {"10^30 and a value just below 10^28",
         Slots({{8, 1e30f}, {9, 9.9e27f}}),
         0,
         {"8 Archery (Marksman) 1.00000002e+30", "9 Block 9899999790070062878686183424.00"}},
        // In single precision 16777216 + 1 is 16777216 again.
        {"a total that single precision cannot hold",
         Slots({{20, 16777216.0f}, {21, 1.0f}}),
         0,
         {"20 Destruction 16777216.00", "21 Illusion 1.00", "all 18 16777217.00"}},
    };
    std::vector<InspectorRow> rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string file = "values-" + std::to_string(i) + ".skse";
        // Each buffer is put into a file that is sound in every other way, so the exit code 0 in
        // these rows speaks about the values alone.
        WriteFile(Directory() + "\\" + file, SavedFile(values[i].slots).Bytes());
        rows.push_back({values[i].name, file, values[i].exitCode, values[i].says});
    }
    ExpectInspections(Directory(), rows);
}

TEST_F(CosaveFileTest, the_inspector_on_an_empty_or_unopenable_file_says_so_and_fails) {
    WriteFile("empty.skse", "");
    // A folder that carries the right extension, so the name alone gives no hint: the inspector
    // has to notice it when it tries to open it.
    ASSERT_TRUE(CreateDirectoryA("a folder.skse", nullptr));
    const std::string missing = Directory() + "\\missing.skse";
    const std::string folder = Directory() + "\\a folder.skse";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        unsigned long exitCode;
        // Only the start is compared, because after "cannot open" and the path comes the reason,
        // whose wording is not fixed here.
        std::string starts; // the start of the last line
    };
    const Row rows[] = {
        {"an empty file",
         {Directory() + "\\empty.skse"},
         2,
         "the file is empty (0 bytes): not a co-save. The host hands no plugin a record from it."},
        {"a file that is not there", {missing}, 1, "cannot open " + missing + ": "},
        {"a folder", {folder}, 1, "cannot open " + folder + ": "},
        {"no file named", {}, 1, "(or drop the .skse file that lies beside a save onto this"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Inspection seen = Inspect(Directory(), row.args);
        EXPECT_EQ(seen.exitCode, row.exitCode) << seen.output;
        // Asserted and not merely expected, since back() on an empty list is undefined: with no
        // output at all the test must stop here.
        ASSERT_FALSE(seen.lines.empty()) << seen.output;
        // The inspector's lines have their runs of spaces collapsed, so the expected text goes
        // through the same step. Otherwise a path with two spaces in a row would not match.
        EXPECT_EQ(seen.lines.back().rfind(Collapsed(row.starts), 0), 0u) << seen.output;
    }
}

TEST_F(CosaveFileTest, the_inspector_opens_the_file_for_reading_only) {
    const std::string path = Directory() + "\\held.skse";
    WriteFile(path, SoundFile(kKnown).Bytes());
    // One of two obstacles to writing: the attribute refuses a request for write access even when
    // nobody holds the file open. The handle below adds the second.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Held as a game holds a file it reads: any opener that asks to write is refused.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    // Tries what the inspector must not do. This request shares the file as widely as possible for
    // reading and writing, so it does not clash with the reader already there, and its refusal
    // comes from the write access it asks for.
    HANDLE writer =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "the hold must refuse writers for this to show";
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
    }

    const Inspection seen = Inspect(Directory(), {path});

    CloseHandle(held);
    // The attribute is taken off again because Windows does not delete a read-only file, and the
    // test's folder has to be cleared afterwards. The handle is closed first, once the inspector
    // has finished.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(seen.exitCode, 0u) << seen.output;
    EXPECT_TRUE(SaysInOrder(seen.lines, kKnownTable)) << seen.output;
    EXPECT_EQ(ReadWhole(path), SoundFile(kKnown).Bytes());
}

// ---- one run saves, a fresh one loads, and the inspector reads the same file

// args: the save to write.
NORVALE_CHILD(plays_and_saves) {
    // A missing or additional argument ends the child with 2, a game that could not be started
    // with 1. The test accepts only 0 and shows the output otherwise.
    if (args.size() != 1) {
        std::printf("expected the save to write\n");
        return 2;
    }
    substitute::Substitute host;
    std::string why;
    if (!ReadyToPlay(host, {"Norvale.esp"}, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    // No settings file: every gain is held back whole, so the buffer is the sums: kKnown.
    host.GainSkill(host.Player(), 6, 1.5f);
    // Five gains of 6 make 30 and five of 2 make 10, taken in turns so that two slots fill up side
    // by side. The sums are small whole numbers, so no rounding enters and the file can be
    // compared byte for byte.
    for (int i = 0; i < 5; ++i) {
        host.GainSkill(host.Player(), 8, 6.0f);
        host.GainSkill(host.Player(), 17, 2.0f);
    }
    host.GainSkill(host.Player(), 23, 0.25f);
    // The save's path leads into this folder, relative to the one the child was started in, so it
    // must be there before the save.
    CreateDirectoryA("Saves", nullptr);
    host.SaveGame(args[0]);
    return 0;
}

// Ties the three programs together on one file: a child process plays and saves, this process
// loads the result into a plugin that has held nothing yet, and the inspector reads it.
TEST_F(CosaveFileTest, a_save_of_one_run_is_loaded_by_a_fresh_one_and_read_by_the_inspector) {
    ChildProcess child;
    std::string why;
    ASSERT_TRUE(child.Start(plays_and_saves, {"Saves\\evening.ess"}, Directory(),
                            Directory() + "\\child.out", &why))
        << why;
    const bool ended = child.Wait(120000);
    if (!ended) {
        child.End(1);
    }
    ASSERT_TRUE(ended) << child.Output();
    ASSERT_EQ(child.ExitCode(), 0u) << child.Output();
    ASSERT_TRUE(child.Returned()) << child.Output();
    const std::string cosave = Directory() + "\\Saves\\evening.skse";
    // Checked before anything else uses the file, so that a wrong save is told apart from a wrong
    // load.
    EXPECT_EQ(ReadWhole(cosave), SavedFile(kKnown).Bytes());

    // The child has ended by now, so its memory is gone and whatever the plugin holds after the
    // load can only have come from the file.
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const std::size_t linesBefore = LogLines().size();
    host.LoadGame("Saves\\evening.ess");
    EXPECT_EQ(LogLinesSince(linesBefore),
              (std::vector<std::string>{"Serialization_Load begin", "read data",
                                        "Serialization_Load end"}));
    // Saved under another name, which leaves evening.skse as the first run wrote it for the
    // inspector to read next.
    EXPECT_EQ(Image(SavedBuffer("probe.ess")), Image(kKnown));

    const Inspection seen = Inspect(Directory(), {cosave});
    EXPECT_EQ(seen.exitCode, 0u) << seen.output;
    EXPECT_TRUE(SaysInOrder(seen.lines, kKnownTable)) << seen.output;
}

} // namespace
} // namespace norvale_test
