// Writing and reading the host's co-save file, byte by byte, so that neither side depends on
// the byte order or the struct layout of the machine it runs on.
#include "substitute/cosave_file.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

namespace substitute {
namespace {

// "SKSE" as the four bytes of the file, read as a little-endian u32.
constexpr unsigned char kSignature[4] = {'S', 'K', 'S', 'E'};

// The lowest byte goes out first, whatever the machine's own byte order: 0x4E72766C is written as
// 6C 76 72 4E.
void Put(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFFu));
    }
}

// The inverse of Put. It does not check the range, so the caller must know that four bytes are
// there from `at`. Each byte is widened to 32 bits before the shift, since a byte of 0x80 or more
// shifted by 24 would not fit a signed int.
std::uint32_t Get(const std::vector<unsigned char>& in, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    }
    return v;
}

// The parameters widen counts and sizes to one type, so every conversion in `format` must be an
// unsigned long long one (%llu, %llX). Text beyond 159 characters is cut.
std::string Text(const char* format, unsigned long long a, unsigned long long b = 0,
                 unsigned long long c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Reads the records of one section from [at, end); false with the reason.
bool DecodeRecords(const std::vector<unsigned char>& in, std::size_t at, std::size_t end,
                   std::uint32_t count, Section& section, std::string& why) {
    for (std::uint32_t r = 1; r <= count; ++r) {
        // `at` never passes `end`, so this difference cannot wrap below zero.
        if (end - at < kRecordHeaderBytes) {
            why = Text("record %llu of %llu: its header is cut short (%llu of 12 bytes left in "
                       "the section)",
                       r, count, end - at);
            return false;
        }
        Record record{Get(in, at), Get(in, at + 4), {}};
        const std::uint32_t length = Get(in, at + 8);
        at += kRecordHeaderBytes;
        // Compared with what is left, not as at + length > end, so a huge length cannot overflow
        // the sum before it is refused.
        if (length > end - at) {
            why = Text("record %llu says %llu bytes of data, but only %llu are left in the "
                       "section",
                       r, length, end - at);
            return false;
        }
        record.data.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                           in.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        section.records.push_back(std::move(record));
    }
    // The record count and the section length must agree: a count of 0 with a length of 12 leaves
    // 12 bytes over and is refused.
    if (at != end) {
        why = Text("%llu bytes are left after its last record", end - at);
        return false;
    }
    return true;
}

} // namespace

// One section with one record of 4 data bytes takes 20 + 12 + 12 + 4 = 48 bytes.
std::vector<unsigned char> EncodeCosave(const CosaveFile& file) {
    std::vector<unsigned char> out(std::begin(kSignature), std::end(kSignature));
    Put(out, file.formatVersion);
    Put(out, file.hostVersion);
    Put(out, file.runtimeVersion);
    Put(out, static_cast<std::uint32_t>(file.sections.size()));
    for (const Section& section : file.sections) {
        // The length stands before the records, so it is added up first. It leaves out the
        // section's own 12-byte header: 16 for one record of 4 data bytes.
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

bool DecodeCosave(const std::vector<unsigned char>& bytes, CosaveFile& file, std::string& why) {
    // Drops whatever the caller's object held. Go by the return value: after a later failure the
    // object may already hold header fields and earlier sections.
    file = CosaveFile{};
    if (bytes.size() < kCosaveHeaderBytes) {
        why = Text("the header is cut short: %llu of its 20 bytes", bytes.size());
        return false;
    }
    if (!std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
        why = "the file does not begin with the signature \"SKSE\"";
        return false;
    }
    file.formatVersion = Get(bytes, 4);
    file.hostVersion = Get(bytes, 8);
    file.runtimeVersion = Get(bytes, 12);
    const std::uint32_t count = Get(bytes, 16);
    if (file.formatVersion != kCosaveFormatVersion) {
        why = Text("format version %llu, not 1", file.formatVersion);
        return false;
    }
    std::set<std::uint32_t> seen;
    std::size_t at = kCosaveHeaderBytes;
    for (std::uint32_t s = 1; s <= count; ++s) {
        if (bytes.size() - at < kSectionHeaderBytes) {
            why = Text("section %llu of %llu: its header is cut short (%llu of 12 bytes left)", s,
                       count, bytes.size() - at);
            return false;
        }
        Section section{Get(bytes, at), {}};
        const std::uint32_t records = Get(bytes, at + 4);
        const std::uint32_t length = Get(bytes, at + 8);
        at += kSectionHeaderBytes;
        const std::string which = Text("section %llu (unique ID 0x%08llX): ", s, section.uniqueId);
        // Once this check has passed, at + length is a valid end for DecodeRecords.
        if (length > bytes.size() - at) {
            why = which + Text("it says %llu bytes, but only %llu are left in the file", length,
                               bytes.size() - at);
            return false;
        }
        if (!DecodeRecords(bytes, at, at + length, records, section, why)) {
            why.insert(0, which);
            return false;
        }
        if (!seen.insert(section.uniqueId).second) {
            why = which + "a second section for the same plugin";
            return false;
        }
        // DecodeRecords moved only its own copy of `at`, so the step over the section's records is
        // made here.
        at += length;
        file.sections.push_back(std::move(section));
    }
    // Also catches a section count that is too low: a count of 0 with a section behind the header
    // ends here.
    if (at != bytes.size()) {
        why = Text("%llu bytes are left after the last of its %llu sections", bytes.size() - at,
                   count);
        return false;
    }
    return true;
}

std::string CosavePath(const std::string& savePath) {
    // A dot counts as the start of an extension only after the last separator: "Saves\Quick.ess"
    // gives "Saves\Quick.skse", while "Saves.old\Quick" keeps its folder name and gives
    // "Saves.old\Quick.skse".
    const std::size_t name = savePath.find_last_of("\\/");
    const std::size_t dot = savePath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (name == std::string::npos || dot > name);
    return (hasExtension ? savePath.substr(0, dot) : savePath) + ".skse";
}

std::string FourCC(std::uint32_t value) {
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((value >> shift) & 0xFFu);
        // A byte of 0x80 or more is refused whether char is signed (it is negative, below 0x20) or
        // unsigned (it is above 0x7E).
        if (c < 0x20 || c > 0x7E) {
            return Text("0x%08llX", value);
        }
        chars += c;
    }
    return Text("0x%08llX", value) + " \"" + chars + "\"";
}

} // namespace substitute
