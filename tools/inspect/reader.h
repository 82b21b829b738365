// What a co-save file holds for Norvale, read by the rules the plugin itself loads by: the
// inspector prints it, and the simulator's table takes its held-back column from it, so that
// the two agree by construction. The rules themselves, and the skills' names, are the plugin's.
#pragma once

#include "rules/rules.h"
#include "substitute/host/cosave_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace norvale_inspect {

using norvale::rules::kCosaveUniqueId;
using norvale::rules::kFirstSkill;
using norvale::rules::kSkillCount;

// What the plugin's load does with one record of a section of its unique ID.
enum class Verdict {
    Loads,        // type DATA, version 1, 72 bytes: it replaces the whole buffer
    SkipsLength,  // DATA version 1 of another length: skipped, the next record is read
    SkipsShort,   // DATA version 1 of 72 bytes, but its section holds fewer: skipped likewise
    StopsType,    // another type: the plugin stops reading this section here
    StopsVersion, // DATA of another version: the plugin stops here
    NotReached,   // after a record the plugin stopped at
};

struct RecordFinding {
    std::size_t section; // which of Norvale's sections, counted from 1
    std::uint32_t type;
    std::uint32_t version;
    std::size_t length;    // as its header says
    std::size_t available; // bytes its section holds for it
    Verdict verdict;
};

enum class Outcome {
    Empty,        // no byte at all
    Refused,      // a header the host does not read: no plugin gets a record from it
    NoSection,    // no section of Norvale's the host reads
    AsWritten,    // one Norvale section of one record as the plugin writes it, every slot finite
    NotAsWritten, // Norvale's sections hold other records, or a slot that is not finite
};

struct Reading {
    Outcome outcome = Outcome::Empty;
    substitute::CosaveReading file;
    std::size_t sections = 0;           // of Norvale's unique ID
    std::vector<RecordFinding> records; // of Norvale's sections, in file order
    bool loaded = false;                // a record the plugin loads: `slots` holds the last one
    std::array<float, kSkillCount> slots{};
    int unpayable = 0; // slots of `slots` that are infinite or NaN
    int owed = 0;      // slots of `slots` below zero: later gains fill them first
    // With no section read: where a section header of Norvale's unique ID begins that the host
    // stopped at, cut short or not counted by the file's header; 0 when there is none.
    std::size_t unreadSectionAt = 0;
    // Damage anywhere in the file: sections the host reads on past a fault.
    bool Damaged() const { return !file.damage.empty(); }
};

Reading Read(const std::vector<unsigned char>& bytes);

// A skill of index 6 to 23 as the tables show it to a player: its menu name, and beside it the
// game's internal name that the log uses, where the two differ ("Archery (Marksman)", "Block").
std::string SkillLabel(std::uint32_t skillIndex);

// An amount of points as the tables show it: two decimals, exponent form from 10^28 on, and a
// zero of either sign as "0.00".
std::string Amount(double points);
// A slot as the tables show it ("NaN", "infinite" where it is not finite), and in `note` what
// the plugin does with it when that is not simply to pay it (null when it pays it).
std::string Shown(float points, const char** note);

// The report a player reads, and the exit code that goes with it: 0 for a sound save whose
// Norvale section is as the plugin writes it or that has none, 2 for an empty, refused or
// damaged file, 3 when Norvale's sections hold what the plugin does not write or a slot that is
// not finite.
void Print(const Reading& reading, std::FILE* out);
int ExitCode(const Reading& reading);

// For a report of a game loaded from the file, each line to follow the file's name: what keeps
// the host from reading it whole ("is damaged: <where and what>; the host reads on past it", "is
// refused by the host: ..."), none for a sound file.
std::vector<std::string> Faults(const Reading& reading);
// For the same report: what the host hands the plugin of the file, a line for each record of
// Norvale's sections with what the plugin does with it, and last what the plugin keeps.
std::vector<std::string> Handed(const Reading& reading);

} // namespace norvale_inspect
