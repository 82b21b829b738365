// The game's later-line host, where the plugin can see it: it maps the DLL file without running
// any of its code, reads the version record export, checks it, and only then loads the DLL.
#include "substitute/host/substitute.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace substitute {
namespace {

// Works out from a DLL's bytes alone whether the later-line host would take it. LaterHostAdmits
// gets the record from ReadVersionRecord, which walks the PE headers, section table and export
// directory of the file held in memory, then tests the copied fields in turn and stops at the
// first refusal. FileOffset turns the image's virtual addresses into file positions, and ReadAt
// checks the bounds of each structure it copies. No state is kept between calls.
constexpr std::size_t kRecordSize = 0x350;
constexpr std::size_t kName = 0x008;
constexpr std::size_t kAuthor = 0x108;
constexpr std::size_t kSupportEmail = 0x208;
constexpr std::size_t kVersionIndependence = 0x308;
// Sixteen 4-byte entries fill 0x30C up to 0x34C, where the required host version takes the last
// four bytes of the 0x350.
constexpr std::size_t kCompatibleVersions = 0x30C;
constexpr std::size_t kCompatibleCount = 16;
constexpr std::size_t kSeVersionRequired = 0x34C;
// Address-library independence, signature scanning, and the structures after 1.6.629.
constexpr u32 kKnownIndependence = 0x7;
constexpr u32 kIndependentOfRuntime = 0x3; // either of the first two bits

// `at` is compared first so that the subtraction cannot wrap below zero. On failure `out` keeps
// its old value, which is how U32 comes to give 0.
template <class T> bool ReadAt(const std::vector<unsigned char>& bytes, std::size_t at, T& out) {
    if (at > bytes.size() || bytes.size() - at < sizeof out) {
        return false;
    }
    std::memcpy(&out, bytes.data() + at, sizeof out);
    return true;
}

u32 U32(const std::vector<unsigned char>& record, std::size_t at) {
    u32 v = 0;
    ReadAt(record, at, v);
    return v;
}

// The file offset of a relative virtual address, through the section that holds it.
bool FileOffset(const std::vector<unsigned char>& file, std::size_t sections, u32 count, u32 rva,
                std::size_t& offset) {
    for (u32 i = 0; i < count; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!ReadAt(file, sections + i * sizeof section, section)) {
            return false;
        }
        const u32 start = section.VirtualAddress;
        const u32 size = section.SizeOfRawData;
        // The raw size is the limit, so an address in a part of the section that has no bytes in
        // the file finds nothing. With VirtualAddress 0x2000 and PointerToRawData 0x600, address
        // 0x2010 gives 0x610. The result may still lie past the file's end, which callers check.
        if (rva >= start && rva - start < size) {
            offset = section.PointerToRawData + (rva - start);
            return true;
        }
    }
    return false;
}

} // namespace

// Major and minor take a byte each and the build the next 12 bits, so integer order is version
// order: 0x13E is 318, and 1.6.317 (0x010613D0) falls below.
bool IsLaterHost(u32 runtime) {
    return runtime >= 0x010613E0; // 1.6.318
}

bool ReadVersionRecord(const std::string& path, std::vector<unsigned char>& record,
                       std::size_t* fileOffset, std::string& why) {
    bool opened = false;
    const std::vector<unsigned char> file = ReadWholeFile(path, &opened);
    if (!opened) {
        why = "no file " + path;
        return false;
    }
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    // A negative e_lfanew becomes a huge offset in the cast, which ReadAt refuses. The magic
    // matters because a 32-bit image has its data directories at other offsets.
    if (!ReadAt(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !ReadAt(file, static_cast<std::size_t>(dos.e_lfanew), nt) ||
        nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        why = path + " is no 64-bit image";
        return false;
    }
    // The optional header's size comes from the file, as the section table starts right after it:
    // e_lfanew 0x80 and size 0xF0 give 0x188.
    const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + 4 +
                                 sizeof(IMAGE_FILE_HEADER) + nt.FileHeader.SizeOfOptionalHeader;
    const u32 count = nt.FileHeader.NumberOfSections;
    const IMAGE_DATA_DIRECTORY& exports =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::size_t at = 0;
    IMAGE_EXPORT_DIRECTORY directory{};
    if (exports.VirtualAddress == 0 ||
        !FileOffset(file, sections, count, exports.VirtualAddress, at) ||
        !ReadAt(file, at, directory)) {
        why = path + " exports nothing";
        return false;
    }
    for (u32 i = 0; i < directory.NumberOfNames; ++i) {
        u32 nameRva = 0;
        std::size_t nameAt = 0;
        std::size_t namesAt = 0;
        if (!FileOffset(file, sections, count, directory.AddressOfNames, namesAt) ||
            !ReadAt(file, namesAt + std::size_t{4} * i, nameRva) ||
            !FileOffset(file, sections, count, nameRva, nameAt)) {
            break;
        }
        // The comparison takes in the closing zero, so a longer export name that merely starts
        // with these letters does not match.
        const char wanted[] = "SKSEPlugin_Version";
        // A name or record placed past the file's end is no match, not a read beyond the bytes.
        if (nameAt > file.size() || file.size() - nameAt < sizeof wanted ||
            std::memcmp(file.data() + nameAt, wanted, sizeof wanted) != 0) {
            continue;
        }
        // Name i pairs with the 2-byte entry i of the ordinal table, and that value indexes the
        // 4-byte function table directly, without the directory's Base: name 2 with ordinal 5
        // reads at bytes 4 and 20.
        std::uint16_t ordinal = 0;
        u32 recordRva = 0;
        std::size_t ordinalsAt = 0;
        std::size_t functionsAt = 0;
        std::size_t recordAt = 0;
        if (!FileOffset(file, sections, count, directory.AddressOfNameOrdinals, ordinalsAt) ||
            !ReadAt(file, ordinalsAt + std::size_t{2} * i, ordinal) ||
            !FileOffset(file, sections, count, directory.AddressOfFunctions, functionsAt) ||
            !ReadAt(file, functionsAt + 4 * std::size_t{ordinal}, recordRva) ||
            !FileOffset(file, sections, count, recordRva, recordAt) || recordAt > file.size() ||
            file.size() - recordAt < kRecordSize) {
            why = path + ": SKSEPlugin_Version does not lie in the file";
            return false;
        }
        record.assign(file.begin() + static_cast<long>(recordAt),
                      file.begin() + static_cast<long>(recordAt + kRecordSize));
        if (fileOffset != nullptr) {
            *fileOffset = recordAt;
        }
        return true;
    }
    why = path + " has no SKSEPlugin_Version";
    return false;
}

bool LaterHostAdmits(const std::string& path, u32 runtime, u32 hostVersion, std::string& why,
                     bool& silently) {
    silently = false;
    std::vector<unsigned char> record;
    if (!ReadVersionRecord(path, record, nullptr, why)) {
        silently = true; // the only plugin this host skips without a word
        return false;
    }
    // The host forces the last byte of each text field to zero before it reads them.
    for (const std::size_t end : {kName + 255, kAuthor + 255, kSupportEmail + 251}) {
        record[end] = 0;
    }
    const std::string refused = "the later host refuses " + path + ": ";
    if (U32(record, 0) == 0) {
        why = refused + "dataVersion 0";
        return false;
    }
    if (record[kName] == 0) {
        why = refused + "no name";
        return false;
    }
    const u32 independence = U32(record, kVersionIndependence);
    if ((independence & ~kKnownIndependence) != 0) {
        why = refused + "unknown bits in versionIndependence";
        return false;
    }
    // Bit 0x4 alone does not free a plugin from the list. The first zero entry ends it, so a list
    // that starts with zero matches no runtime.
    if ((independence & kIndependentOfRuntime) == 0) {
        bool listed = false;
        for (std::size_t i = 0; i < kCompatibleCount; ++i) {
            const u32 version = U32(record, kCompatibleVersions + 4 * i);
            if (version == 0) {
                break;
            }
            listed = listed || version == runtime;
        }
        if (!listed) {
            char text[64];
            std::snprintf(text, sizeof text, "runtime %08X is not among its compatible versions",
                          static_cast<unsigned>(runtime));
            why = refused + text;
            return false;
        }
    }
    // An equal version passes, and 0 demands nothing.
    if (U32(record, kSeVersionRequired) > hostVersion) {
        why = refused + "it needs a later host";
        return false;
    }
    return true;
}

} // namespace substitute
