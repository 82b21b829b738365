// What a co-save file holds for Norvale, read by the rules the plugin itself loads by: the
// inspector prints it, and the simulator's table takes its held-back column from it, so that
// the two agree by construction. The skill names of both live here too.
#pragma once

#include "substitute/cosave_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace norvale_inspect {

constexpr std::uint32_t kUniqueId = 0x4E72766C;   // "Nrvl"
constexpr std::uint32_t kRecordType = 0x44415441; // "DATA"
constexpr std::uint32_t kRecordVersion = 1;
constexpr std::uint32_t kFirstSkill = 6;
constexpr std::uint32_t kSkillCount = 18;
constexpr std::size_t kRecordLength = kSkillCount * sizeof(float);
static_assert(kRecordLength == 72);

// The name of skill index 6 to 23; null for any other index.
const char* SkillName(std::uint32_t skillIndex);

// What the plugin's load does with one record of its section.
enum class Verdict {
    Loads,        // type DATA, version 1, 72 bytes: it replaces the whole buffer
    SkipsLength,  // DATA version 1 of another length: skipped, the next record is read
    StopsType,    // another type: the plugin stops reading its section here
    StopsVersion, // DATA of another version: the plugin stops here
    NotReached,   // after a record the plugin stopped at
};

struct RecordFinding {
    std::uint32_t type;
    std::uint32_t version;
    std::size_t length;
    Verdict verdict;
};

enum class Outcome {
    Empty,        // no byte at all
    Damaged,      // not a co-save the host would read: no plugin gets a record from it
    NoSection,    // a sound co-save without a section of Norvale's
    AsWritten,    // Norvale's section holds one record as the plugin writes it, every slot payable
    NotAsWritten, // Norvale's section holds other records, or a slot the plugin never pays
};

struct Reading {
    Outcome outcome = Outcome::Empty;
    std::string damage; // Damaged: what is wrong
    substitute::CosaveFile file;
    std::vector<RecordFinding> records; // of Norvale's section, in file order
    bool loaded = false;                // a record the plugin loads: `slots` holds the last one
    std::array<float, kSkillCount> slots{};
    int unpayable = 0; // slots of `slots` that the plugin never pays: infinite, NaN, below zero
};

// Whether the plugin's release would ever pay out a slot holding `points`.
bool Payable(float points);

Reading Read(const std::vector<unsigned char>& bytes);

// The report a player reads, and the exit code that goes with it: 0 for a save whose Norvale
// section is as the plugin writes it or that has none, 2 for an empty or damaged file, 3 when
// Norvale's section holds what the plugin does not write or never pays.
void Print(const Reading& reading, std::FILE* out);
int ExitCode(const Reading& reading);

} // namespace norvale_inspect
