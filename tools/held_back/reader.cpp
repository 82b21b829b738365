// Norvale's record rules applied to a co-save file, and the report of what they find.
#include "reader.h"

#include <cmath>
#include <cstring>

namespace norvale_inspect {
namespace {

// Indexed by skill index minus kFirstSkill, so the order is fixed: entry 0 is skill 6 (OneHanded)
// and entry 17 is skill 23 (Enchanting). The slots of a loaded record use the same order, so
// moving a name would label another skill's amount.
const char* const kSkillNames[kSkillCount] = {
    "OneHanded",  "TwoHanded",   "Marksman",    "Block",    "Smithing",    "HeavyArmor",
    "LightArmor", "Pickpocket",  "Lockpicking", "Sneak",    "Alchemy",     "Speechcraft",
    "Alteration", "Conjuration", "Destruction", "Illusion", "Restoration", "Enchanting",
};

// The plugin's load loop: a DATA record of version 1 and 72 bytes replaces the buffer, one of
// another length is skipped, and another type or version ends the loop.
void ApplyLoadRules(const std::vector<substitute::Record>& records, Reading& reading) {
    // Once set, it stays set for the rest of this call. Later records are still listed, as
    // NotReached, so the report covers the whole section and not just the part the plugin reads.
    bool stopped = false;
    for (const substitute::Record& r : records) {
        Verdict verdict = Verdict::NotReached;
        if (stopped) {
            verdict = Verdict::NotReached;
        } else if (r.type != kRecordType) {
            verdict = Verdict::StopsType;
        } else if (r.version != kRecordVersion) {
            // Type is tested before version and version before length, so a record with several
            // mismatches gets the first one as its verdict. DATA version 2 with 80 bytes is
            // StopsVersion, not SkipsLength, and ends the reading.
            verdict = Verdict::StopsVersion;
        } else if (r.data.size() != kRecordLength) {
            verdict = Verdict::SkipsLength;
        } else {
            verdict = Verdict::Loads;
            // The length test above guarantees exactly 72 bytes here, which is the size of the 18
            // floats in slots. The copy overwrites every slot, so nothing of an earlier record
            // survives a later one that loads.
            std::memcpy(reading.slots.data(), r.data.data(), kRecordLength);
            reading.loaded = true;
        }
        stopped = stopped || verdict == Verdict::StopsType || verdict == Verdict::StopsVersion;
        reading.records.push_back(RecordFinding{r.type, r.version, r.data.size(), verdict});
    }
}

// The flag matters for a Loads verdict alone; the other verdicts ignore it, so the caller may pass
// it for any record.
const char* Why(Verdict verdict, bool replaced) {
    switch (verdict) {
    case Verdict::Loads:
        return replaced ? "the held-back experience, replaced by a later record"
                        : "the held-back experience";
    case Verdict::SkipsLength:
        return "the plugin writes 72 bytes and skips this record";
    case Verdict::StopsType:
        return "not a record the plugin writes; it stops reading here";
    case Verdict::StopsVersion:
        return "the plugin writes version 1; it stops reading here";
    case Verdict::NotReached:
        return "not read: the plugin stopped before it";
    }
    return "";
}

void PrintRecords(const Reading& reading, std::FILE* out) {
    // Index of the last record that loads, which is the one whose values remain in slots. With
    // verdicts Loads, SkipsLength, Loads it becomes 2, so record 1 is reported as replaced and
    // record 3 is not. If nothing loads it stays 0, and no index is below that.
    std::size_t lastLoaded = 0;
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
        if (reading.records[i].verdict == Verdict::Loads) {
            lastLoaded = i;
        }
    }
    std::fprintf(out, "Norvale's section: %zu record(s)\n", reading.records.size());
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
        const RecordFinding& r = reading.records[i];
        std::fprintf(out, "  record %zu: type %s, version %u, %zu bytes: %s\n", i + 1,
                     substitute::FourCC(r.type).c_str(), static_cast<unsigned>(r.version), r.length,
                     Why(r.verdict, i < lastLoaded));
    }
}

// A slot as the table shows it, and why the plugin never pays it (null when it does).
std::string Shown(float points, const char** never) {
    char text[32];
    *never = nullptr;
    // NaN has to be caught first: it compares false with everything, so the below-zero test
    // further down would let it through as a payable amount.
    if (std::isnan(points)) {
        *never = "never paid: not a number";
        return "NaN";
    }
    // Infinity is handled before the sign test because negative infinity is also below zero and
    // would otherwise get the wrong reason.
    if (std::isinf(points)) {
        *never = "never paid: infinite";
        return points > 0.0f ? "infinite" : "-infinite";
    }
    // A negative amount is still printed as a number, unlike NaN and infinity; the reason set here
    // is what keeps it out of the total.
    if (points < 0.0f) {
        *never = "never paid: below zero";
    }
    // Adding 0.0 turns negative zero into positive zero. Negative zero is not below zero, so it
    // counts as payable, and without the addition it would print as "-0.00".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(points) + 0.0);
    return text;
}

void PrintTable(const Reading& reading, std::FILE* out) {
    std::fprintf(out, "held back until the next sleep (what the plugin loads from this save):\n");
    // The 18-character column matches the rows below, where a two-digit index, a space and a
    // 15-character name also make 18. Change one width and the heading and total no longer line
    // up.
    std::fprintf(out, "  %-18s %10s\n", "skill", "held back");
    double total = 0.0;
    for (std::uint32_t k = 0; k < kSkillCount; ++k) {
        const char* never = nullptr;
        const std::string shown = Shown(reading.slots[k], &never);
        std::fprintf(out, "  %2u %-15s %10s%s%s\n", k + kFirstSkill, kSkillNames[k], shown.c_str(),
                     never != nullptr ? "  " : "", never != nullptr ? never : "");
        // A null reason means the slot is payable. Leaving the others out matters beyond their own
        // amount: a single NaN or infinity would make the whole sum meaningless.
        if (never == nullptr) {
            total += static_cast<double>(reading.slots[k]);
        }
    }
    std::fprintf(out, "  %-18s %10.2f\n", "all 18", total);
    if (reading.unpayable > 0) {
        std::fprintf(out,
                     "%d slot(s) hold a value the plugin will never pay (infinite, NaN or below "
                     "zero); the total leaves them out\n",
                     reading.unpayable);
    }
}

} // namespace

// Slot position is the index less 6: 23 gives 17, the last entry, while 24 gives 18 and therefore
// null. Callers must check for null before printing the result.
const char* SkillName(std::uint32_t skillIndex) {
    return skillIndex >= kFirstSkill && skillIndex - kFirstSkill < kSkillCount
               ? kSkillNames[skillIndex - kFirstSkill]
               : nullptr;
}

// Zero, including negative zero, is payable. This must accept the same values for which Shown
// gives no reason, since Read counts with this test and the table builds its total with the other.
bool Payable(float points) {
    return std::isfinite(points) && points >= 0.0f;
}

// Settles the outcome in order of how far the file can be understood: no bytes, bytes that do not
// decode, no section of Norvale's, then what that section holds. Print and ExitCode rely on the
// outcome set here.
Reading Read(const std::vector<unsigned char>& bytes) {
    Reading reading;
    if (bytes.empty()) {
        reading.outcome = Outcome::Empty;
        return reading;
    }
    if (!substitute::DecodeCosave(bytes, reading.file, reading.damage)) {
        reading.outcome = Outcome::Damaged;
        return reading;
    }
    // Holds unless a section with Norvale's ID turns up in the loop, which then overwrites it.
    reading.outcome = Outcome::NoSection;
    for (const substitute::Section& section : reading.file.sections) {
        if (section.uniqueId != kUniqueId) {
            continue;
        }
        // Has to run before the slots are examined, because it fills them. If no record loads,
        // they keep their initial zeros, which are all payable.
        ApplyLoadRules(section.records, reading);
        for (const float points : reading.slots) {
            reading.unpayable += Payable(points) ? 0 : 1;
        }
        // The size test comes first so that records[0] is not touched in an empty section. A lone
        // loading record with good slots passes; an 80-byte DATA record followed by a good one
        // still loads, yet gives NotAsWritten because there are two records.
        const bool asWritten = reading.records.size() == 1 &&
                               reading.records[0].verdict == Verdict::Loads &&
                               reading.unpayable == 0;
        reading.outcome = asWritten ? Outcome::AsWritten : Outcome::NotAsWritten;
    }
    return reading;
}

// Each early return marks the point past which the reading has nothing more to show, so the checks
// must stay ahead of the parts that depend on them.
void Print(const Reading& reading, std::FILE* out) {
    if (reading.outcome == Outcome::Empty) {
        std::fprintf(out, "the file is empty (0 bytes): not a co-save. The host hands no plugin "
                          "a record from it.\n");
        return;
    }
    if (reading.outcome == Outcome::Damaged) {
        std::fprintf(out, "damaged: not a co-save the host reads: %s\n", reading.damage.c_str());
        std::fprintf(out, "The host hands no plugin a record from this file: a game loaded from "
                          "this save gets nothing held back.\n");
        return;
    }
    const substitute::CosaveFile& file = reading.file;
    std::fprintf(out,
                 "co-save: format %u, host version 0x%08X, game runtime 0x%08X, %zu plugin "
                 "section(s)\n",
                 static_cast<unsigned>(file.formatVersion), static_cast<unsigned>(file.hostVersion),
                 static_cast<unsigned>(file.runtimeVersion), file.sections.size());
    for (const substitute::Section& section : file.sections) {
        std::fprintf(out, "  unique ID %s: %zu record(s)\n",
                     substitute::FourCC(section.uniqueId).c_str(), section.records.size());
    }
    if (reading.outcome == Outcome::NoSection) {
        std::fprintf(out,
                     "no Norvale section (unique ID %s): nothing is held back in this save, "
                     "or Norvale was not installed when it was saved\n",
                     substitute::FourCC(kUniqueId).c_str());
        return;
    }
    PrintRecords(reading, out);
    // Without this check a section that loads nothing would print a table of eighteen zeros, which
    // reads like a record that was loaded and held nothing.
    if (!reading.loaded) {
        std::fprintf(out, "the plugin loads nothing from its section: this save brings no "
                          "held-back experience\n");
        return;
    }
    PrintTable(reading, out);
}

// A co-save without Norvale's section counts as success, the same as a well-formed one; 3 is kept
// for a section that can be read but differs from what the plugin writes.
int ExitCode(const Reading& reading) {
    switch (reading.outcome) {
    case Outcome::AsWritten:
    case Outcome::NoSection:
        return 0;
    case Outcome::Empty:
    case Outcome::Damaged:
        return 2;
    case Outcome::NotAsWritten:
        return 3;
    }
    return 2;
}

} // namespace norvale_inspect
