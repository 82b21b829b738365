// The host's co-save file, one beside each saved game: a header, then one section for each
// plugin that wrote records, each holding that plugin's records. Every integer is a
// little-endian u32. Shared by the substitute host, which writes and reads it, and by the
// inspector, which only reads it; it needs nothing but the standard library.
//
//   header   "SKSE" (these four bytes in this order), format version 1, host version,
//            game runtime version, number of sections
//   section  plugin unique ID, number of records, bytes of everything that follows in it
//   record   type, version, bytes of its data; then the data
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace substitute {

// One co-save record as the host stores it.
struct Record {
    std::uint32_t type;
    std::uint32_t version;
    std::vector<unsigned char> data;
};

// The records of one plugin, in the order it wrote them.
struct Section {
    std::uint32_t uniqueId;
    std::vector<Record> records;
};

struct CosaveFile {
    std::uint32_t formatVersion = 1;
    std::uint32_t hostVersion = 0;
    std::uint32_t runtimeVersion = 0;
    std::vector<Section> sections;
};

constexpr std::uint32_t kCosaveFormatVersion = 1;
constexpr std::size_t kCosaveHeaderBytes = 20;
constexpr std::size_t kSectionHeaderBytes = 12;
constexpr std::size_t kRecordHeaderBytes = 12;

// The file's bytes, sections and records in the order given.
std::vector<unsigned char> EncodeCosave(const CosaveFile& file);

// One record as the host finds it: the length its header gives, and the bytes of data that its
// section holds for it, fewer than `length` when the section or the file ends first.
struct FoundRecord {
    std::uint32_t type;
    std::uint32_t version;
    std::uint32_t length;
    std::vector<unsigned char> data;
};

// One section as the host finds it, bounded by the length its header gives (and by the file's
// end): the records whose headers lie whole inside it, in file order.
struct FoundSection {
    std::uint32_t uniqueId;
    std::uint32_t recordCount; // as its header says
    std::uint32_t length;      // as its header says
    std::vector<FoundRecord> records;
    bool damaged = false;
};

// The unique ID of the host's own section, which comes before every plugin's.
constexpr std::uint32_t kHostUniqueId = 0;

struct CosaveReading {
    // The host reads nothing of a file whose header is cut short or whose signature or format
    // version is not its own: then no plugin's load callback runs.
    bool refused = false;
    std::string refusal;
    std::uint32_t formatVersion = 0;
    std::uint32_t hostVersion = 0;
    std::uint32_t runtimeVersion = 0;
    std::uint32_t sectionCount = 0; // as the header says
    std::vector<FoundSection> sections;
    // What is wrong, in file order, each naming its section; the host reads on past each fault.
    std::vector<std::string> damage;
    // Where the host stopped looking for sections: the file's end, or the first byte of a
    // section header cut short, or of the bytes after the last section the header counts.
    std::size_t stoppedAt = 0;
};

// Reads the file as the host does: section by section, each bounded by its declared length, a
// read past the end of the file giving no more bytes. A fault in one section leaves the others
// as they are; two sections of one unique ID are both kept, in file order.
CosaveReading ReadCosave(const std::vector<unsigned char>& bytes);

// The co-save of a saved game: the save's own path with the extension ".skse".
std::string CosavePath(const std::string& savePath);

// A unique ID or a record type as the host's developers write it: 0x4E72766C "Nrvl" (the first
// character in the most significant byte); the characters only when all are printable.
std::string FourCC(std::uint32_t value);

} // namespace substitute
