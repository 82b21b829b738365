// Writing and reading the host's co-save file, byte by byte, so that neither side depends on
// the byte order or the struct layout of the machine it runs on.
#include "substitute/host/cosave_file.h"

#include "companion/text/text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace substitute {
namespace {

// "SKSE" as the four bytes of the file, read as a little-endian u32.
constexpr unsigned char kSignature[4] = {'S', 'K', 'S', 'E'};

// Appends the least significant byte first: 0x4E72766C goes out as 6C 76 72 4E.
void Put(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFFu));
    }
}

// The caller has checked that four bytes lie at `at`.
std::uint32_t Get(const std::vector<unsigned char>& in, std::size_t at) {
    return companion::text::LittleEndian32(in.data() + at);
}

// The arguments are widened to unsigned long long, so each conversion in `format` must be an ll
// one such as %llu or %08llX. Arguments the format does not use are ignored, and text past 159
// characters is cut off.
std::string Text(const char* format, unsigned long long a, unsigned long long b = 0,
                 unsigned long long c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Reads the records of one section from [at, end), as far as whole headers lie inside it; what
// is wrong goes to `damage`, prefixed with `which`.
void ReadRecords(const std::vector<unsigned char>& in, std::size_t at, std::size_t end,
                 FoundSection& section, const std::string& which,
                 std::vector<std::string>& damage) {
    // The count comes from the file and may be far too large; the header check in the loop ends it
    // as soon as the section's bytes run out.
    const std::uint32_t count = section.recordCount;
    for (std::uint32_t r = 1; r <= count; ++r) {
        // `at` never passes `end`, so this unsigned subtraction cannot wrap.
        if (end - at < kRecordHeaderBytes) {
            damage.push_back(which + Text("record %llu of %llu: its header is cut short (%llu of "
                                          "12 bytes left in the section)",
                                          r, count, end - at));
            section.damaged = true;
            return;
        }
        // The length is kept as the header declares it, even when the data copied below turns out
        // shorter.
        FoundRecord record{Get(in, at), Get(in, at + 4), Get(in, at + 8), {}};
        at += kRecordHeaderBytes;
        std::size_t dataEnd = at + record.length;
        // The record's data is bounded by its section, not the file: a length that runs on
        // would otherwise hand one plugin the next section's bytes.
        if (record.length > end - at) {
            // A header that says 100 bytes with 40 left gives a record of length 100 holding 40
            // bytes. `at` then equals `end`, so if the section counts another record, the next
            // pass reports its header as cut short with 0 bytes left.
            damage.push_back(which + Text("record %llu says %llu bytes of data, but only %llu are "
                                          "left in the section",
                                          r, record.length, end - at));
            section.damaged = true;
            dataEnd = end;
        }
        record.data.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                           in.begin() + static_cast<std::ptrdiff_t>(dataEnd));
        at = dataEnd;
        section.records.push_back(std::move(record));
    }
    // Reached only when all the counted records had whole headers, so bytes left here belong to no
    // record.
    if (at != end) {
        damage.push_back(which + Text("%llu bytes are left after its last record", end - at));
        section.damaged = true;
    }
}

} // namespace

std::vector<unsigned char> EncodeCosave(const CosaveFile& file) {
    std::vector<unsigned char> out(std::begin(kSignature), std::end(kSignature));
    Put(out, file.formatVersion);
    Put(out, file.hostVersion);
    Put(out, file.runtimeVersion);
    Put(out, static_cast<std::uint32_t>(file.sections.size()));
    for (const Section& section : file.sections) {
        // The length covers the record headers and their data but not the section's own header: a
        // single record with 5 bytes of data gives 12 + 5 = 17. It has to be known before the
        // records are written, as it stands ahead of them.
        std::size_t length = 0;
        for (const Record& r : section.records) {
            length += kRecordHeaderBytes + r.data.size();
        }
        Put(out, section.uniqueId);
        Put(out, static_cast<std::uint32_t>(section.records.size()));
        Put(out, static_cast<std::uint32_t>(length));
        for (const Record& r : section.records) {
            Put(out, r.type);
            Put(out, r.version);
            Put(out, static_cast<std::uint32_t>(r.data.size()));
            out.insert(out.end(), r.data.begin(), r.data.end());
        }
    }
    return out;
}

// The size is checked first, because the signature test and the Get calls below read the header's
// 20 bytes without checks of their own.
CosaveReading ReadCosave(const std::vector<unsigned char>& bytes) {
    CosaveReading file;
    if (bytes.size() < kCosaveHeaderBytes) {
        file.refused = true;
        file.refusal = Text("the header is cut short: %llu of its 20 bytes", bytes.size());
        return file;
    }
    if (!std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
        file.refused = true;
        file.refusal = "the file does not begin with the signature \"SKSE\"";
        return file;
    }
    file.formatVersion = Get(bytes, 4);
    file.hostVersion = Get(bytes, 8);
    file.runtimeVersion = Get(bytes, 12);
    file.sectionCount = Get(bytes, 16);
    // Tested after the header fields are stored, so a file refused for its format still shows its
    // versions and section count; the two refusals above leave them at 0.
    if (file.formatVersion != kCosaveFormatVersion) {
        file.refused = true;
        file.refusal = Text("format version %llu, not 1", file.formatVersion);
        return file;
    }
    const std::uint32_t count = file.sectionCount;
    std::size_t at = kCosaveHeaderBytes;
    for (std::uint32_t s = 1; s <= count; ++s) {
        // `at` never exceeds the file's size, since `end` is cut back to it below; the subtraction
        // therefore cannot wrap.
        if (bytes.size() - at < kSectionHeaderBytes) {
            file.damage.push_back(Text("section %llu of %llu: its header is cut short (%llu of "
                                       "12 bytes left)",
                                       s, count, bytes.size() - at));
            file.stoppedAt = at;
            return file;
        }
        FoundSection section{Get(bytes, at), Get(bytes, at + 4), Get(bytes, at + 8), {}};
        at += kSectionHeaderBytes;
        const std::string which = Text("section %llu (unique ID 0x%08llX): ", s, section.uniqueId);
        std::size_t end = at + section.length;
        // Compared with the bytes that are left, before `end` is used for any access.
        if (section.length > bytes.size() - at) {
            file.damage.push_back(which + Text("it says %llu bytes, but only %llu are left in the "
                                               "file",
                                               section.length, bytes.size() - at));
            section.damaged = true;
            end = bytes.size();
        }
        ReadRecords(bytes, at, end, section, which, file.damage);
        // The next section is found from this one's declared length, not from where its records
        // stopped, so a wrong record count or record length here does not shift the sections after
        // it.
        at = end;
        file.sections.push_back(std::move(section));
    }
    if (at != bytes.size()) {
        file.damage.push_back(Text("%llu bytes are left after the last of its %llu sections",
                                   bytes.size() - at, count));
    }
    file.stoppedAt = at;
    return file;
}

// A dot counts as an extension only after the last separator: "Save1.ess" gives "Save1.skse",
// while "my.saves\Save1" keeps its folder name and gives "my.saves\Save1.skse".
std::string CosavePath(const std::string& savePath) {
    const std::size_t name = savePath.find_last_of("\\/");
    const std::size_t dot = savePath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (name == std::string::npos || dot > name);
    return (hasExtension ? savePath.substr(0, dot) : savePath) + ".skse";
}

std::string FourCC(std::uint32_t value) {
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Where char is signed, bytes from 0x80 up become negative and fail the first test; where
        // it is unsigned, they fail the second. One unprintable byte is enough to give the number
        // alone, so 0 comes out as 0x00000000.
        const auto c = static_cast<char>((value >> shift) & 0xFFu);
        if (c < 0x20 || c > 0x7E) {
            return Text("0x%08llX", value);
        }
        chars += c;
    }
    return Text("0x%08llX", value) + " \"" + chars + "\"";
}

} // namespace substitute
