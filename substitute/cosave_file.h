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

// Reads the whole file or nothing: false, with what is wrong in `why`, when the header is cut
// short, the signature or format version is not the host's, a count or a length runs past the
// end of its section or of the file, bytes are left over, or two sections share a unique ID.
// A host hands no record to any plugin from such a file.
bool DecodeCosave(const std::vector<unsigned char>& bytes, CosaveFile& file, std::string& why);

// The co-save of a saved game: the save's own path with the extension ".skse".
std::string CosavePath(const std::string& savePath);

// A unique ID or a record type as the host's developers write it: 0x4E72766C "Nrvl" (the first
// character in the most significant byte); the characters only when all are printable.
std::string FourCC(std::uint32_t value);

} // namespace substitute
