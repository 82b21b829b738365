// Norvale's record rules applied to a co-save file read as the host reads it, and the report of
// what they find.
#include "tools/inspect/reader.h"

#include "companion/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvale_inspect {
namespace {

using norvale::rules::SlotMeaning;

// The plugin's load loop over one section, a call of its own, decided record by record by the
// plugin's own rules. A read gives no more bytes than the section holds for the record.
void ApplyLoadRules(const substitute::FoundSection& section, Reading& reading) {
    // The flag lives for one section only, so a stop in Norvale's first section does not keep the
    // records of a second one from being judged afresh.
    bool stopped = false;
    for (const substitute::FoundRecord& r : section.records) {
        Verdict verdict = Verdict::NotReached;
        if (!stopped) {
            // This decision rests on the record's header alone, with the length it declares; how
            // many bytes are really held is weighed only in the Read step.
            const norvale::rules::RecordDecision decision =
                norvale::rules::DecideRecord(r.type, r.version, r.length);
            switch (decision.step) {
            case norvale::rules::RecordStep::Stop:
                // Stop carries no reason of its own here, so the type is compared again: a foreign
                // type is named as the cause, and with the right type the version is taken to be.
                verdict = r.type != norvale::rules::kRecordType ? Verdict::StopsType
                                                                : Verdict::StopsVersion;
                // The loop goes on after a stop, so that the records behind it are still listed,
                // each as NotReached.
                stopped = true;
                break;
            case norvale::rules::RecordStep::Skip:
                verdict = Verdict::SkipsLength;
                break;
            case norvale::rules::RecordStep::Read: {
                // A cut-off record has fewer bytes than it declares: one that declares 72 and
                // holds 40 gives 40 here, and DecideRead judges that number.
                const std::size_t held = std::min<std::size_t>(r.data.size(), r.length);
                if (norvale::rules::DecideRead(static_cast<std::uint32_t>(held)).replacesBuffer) {
                    verdict = Verdict::Loads;
                    // The copy always takes kRecordLength bytes, so replacesBuffer must be true
                    // only when r.data holds that many. It overwrites every slot, hence the last
                    // loaded record wins, while a skipped one leaves the slots of an earlier
                    // record in place.
                    std::memcpy(reading.slots.data(), r.data.data(), norvale::rules::kRecordLength);
                    reading.loaded = true;
                } else {
                    verdict = Verdict::SkipsShort;
                }
                break;
            }
            }
        }
        // One finding is stored for each record whatever its verdict, so the findings keep file
        // order. Read raises reading.sections before it calls this function, so the number stored
        // is that of the current section, counted from 1.
        reading.records.push_back(
            RecordFinding{reading.sections, r.type, r.version, r.length, r.data.size(), verdict});
    }
}

// The phrase is written to follow RecordLine's head, which ends in the record's length. `replaced`
// changes the wording of a loaded record only; for the other verdicts it is ignored, so callers
// need not work it out for them.
std::string Why(const RecordFinding& r, bool replaced) {
    switch (r.verdict) {
    case Verdict::Loads:
        return replaced ? "the held-back experience, replaced by a later record"
                        : "the held-back experience";
    case Verdict::SkipsLength:
        return "the plugin writes " + std::to_string(norvale::rules::kRecordLength) +
               " bytes and skips this record";
    case Verdict::SkipsShort:
        // "of them" refers to the length in the head: "72 bytes: its section holds only 40 of
        // them".
        return "its section holds only " + std::to_string(r.available) +
               " of them; the plugin skips this record";
    case Verdict::StopsType:
        return "not a record the plugin writes; it stops reading here";
    case Verdict::StopsVersion:
        return "the plugin writes version " + std::to_string(norvale::rules::kRecordVersion) +
               "; it stops reading here";
    case Verdict::NotReached:
        return "not read: the plugin stopped before it";
    }
    // The cases above all return, so this is reached only by a value that is none of them.
    return "";
}

// The record's line of the report: "record 1: type DATA, version 1, 72 bytes: <what the plugin
// does with it>", numbered within its section.
std::string RecordLine(const RecordFinding& r, std::size_t number, bool replaced) {
    // snprintf cuts the head at 95 characters and a terminating zero rather than run over the
    // array; only the head is bounded, as Why's text is joined to it as a string.
    char head[96];
    std::snprintf(head, sizeof head, "record %zu: type %s, version %u, %zu bytes: ", number,
                  substitute::FourCC(r.type).c_str(), static_cast<unsigned>(r.version), r.length);
    return head + Why(r, replaced);
}

// The index of the last record the plugin loads: the one whose slots it keeps.
std::size_t LastLoaded(const Reading& reading) {
    // The result is 0 both when the first record is the last loaded and when none is loaded.
    // Callers only ask whether i < lastLoaded, which is then false for every record; whether
    // anything was loaded is told by reading.loaded.
    std::size_t lastLoaded = 0;
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
        // With the verdicts Loads, SkipsLength, Loads the result is 2: record 0 is reported as
        // replaced, and record 1 also lies before it but keeps its own wording in Why.
        if (reading.records[i].verdict == Verdict::Loads) {
            lastLoaded = i;
        }
    }
    return lastLoaded;
}

// What a sleep can still pay: the owed slots and those never paid are left out.
double PayableTotal(const Reading& reading) {
    return norvale::rules::SumOfSlots(reading.slots.data(), norvale::rules::OwedSlots::LeftOut);
}

void PrintRecords(const Reading& reading, std::FILE* out) {
    // This is an index into the findings of all sections together, so a record in section 1 can be
    // reported as replaced by one in section 2.
    const std::size_t lastLoaded = LastLoaded(reading);
    if (reading.sections > 1) {
        std::fprintf(out,
                     "%zu sections carry Norvale's unique ID: two plugins share the ID. The host "
                     "hands each to the plugin in turn, in file order, so a later record "
                     "replaces an earlier one.\n",
                     reading.sections);
    }
    // Every section is shown, an empty one too: the host calls the plugin's load for each.
    for (std::size_t section = 1; section <= reading.sections; ++section) {
        // The findings lie in one flat list, each tagged with its section, so the count comes from
        // a pass over the whole list. A section without records has no finding and shows as 0.
        std::size_t count = 0;
        for (const RecordFinding& f : reading.records) {
            count += f.section == section ? 1 : 0;
        }
        if (reading.sections > 1) {
            std::fprintf(out, "Norvale's section %zu of %zu: %zu record(s)\n", section,
                         reading.sections, count);
        } else {
            std::fprintf(out, "Norvale's section: %zu record(s)\n", count);
        }
        // Two counters run side by side: `number` starts again in each section and is what the
        // reader sees, while `i` runs over the whole list and must be the one compared with
        // lastLoaded.
        std::size_t number = 0;
        for (std::size_t i = 0; i < reading.records.size(); ++i) {
            const RecordFinding& r = reading.records[i];
            if (r.section == section) {
                std::fprintf(out, "  %s\n", RecordLine(r, ++number, i < lastLoaded).c_str());
            }
        }
    }
}

// Print calls this only once a record was loaded, so the slots shown are those of the last loaded
// record.
void PrintTable(const Reading& reading, std::FILE* out) {
    std::fprintf(out, "held back until the next sleep (what the plugin loads from this save):\n");
    std::fprintf(out, "  %-27s %10s\n", "skill", "held back");
    for (std::uint32_t k = 0; k < kSkillCount; ++k) {
        const char* note = nullptr;
        const std::string shown = Shown(reading.slots[k], &note);
        // The index takes 2 columns, a space 1 and the label 24, which makes the 27 of the heading
        // and of the total line; change one width and the others must follow.
        std::fprintf(out, "  %2u %-24s %10s%s%s\n", k + kFirstSkill,
                     SkillLabel(k + kFirstSkill).c_str(), shown.c_str(),
                     note != nullptr ? "  " : "", note != nullptr ? note : "");
    }
    // The total can differ from the sum of the column above it, since owed and never-paid slots
    // are shown there but not added; the two notes below tell the reader so.
    std::fprintf(out, "  %-27s %10s\n", "all 18", Amount(PayableTotal(reading)).c_str());
    if (reading.owed > 0) {
        std::fprintf(out,
                     "%d skill(s) are owed experience (below zero): the next gains into such a "
                     "skill fill it before anything is held back; the total leaves them out\n",
                     reading.owed);
    }
    if (reading.unpayable > 0) {
        std::fprintf(out,
                     "%d slot(s) hold a value the plugin never pays (infinite or NaN): a fault of "
                     "the file; the plugin sends every gain into such a skill straight to the "
                     "game, and the total leaves them out\n",
                     reading.unpayable);
    }
}

// This lists the sections of every plugin, not only Norvale's, so that a reader can see what the
// host found even when Norvale has none.
void PrintSections(const Reading& reading, std::FILE* out) {
    const substitute::CosaveReading& file = reading.file;
    std::fprintf(out,
                 "co-save: format %u, host version 0x%08X, game runtime 0x%08X, %zu plugin "
                 "section(s)\n",
                 static_cast<unsigned>(file.formatVersion), static_cast<unsigned>(file.hostVersion),
                 static_cast<unsigned>(file.runtimeVersion), file.sections.size());
    for (const substitute::FoundSection& section : file.sections) {
        std::fprintf(out, "  unique ID %s: %zu record(s)%s%s\n",
                     substitute::FourCC(section.uniqueId).c_str(), section.records.size(),
                     section.uniqueId == substitute::kHostUniqueId ? " (the host's own)" : "",
                     section.damaged ? " (damaged)" : "");
    }
    for (const std::string& damage : file.damage) {
        std::fprintf(out, "damaged: %s\n", damage.c_str());
    }
    // Print returns on a refused file before it comes here, so this sentence is only printed for a
    // file that the host reads in part.
    if (reading.Damaged()) {
        std::fprintf(out, "The host reads each section as far as the file holds it and goes on "
                          "with the next; the sections above are what it finds.\n");
    }
}

// The u32 at `at`, or 0 when the file holds fewer than four bytes there.
std::uint32_t U32At(const std::vector<unsigned char>& bytes, std::size_t at) {
    // The first test must come before the subtraction, which is unsigned and would wrap for an
    // offset past the end. In a file of 10 bytes, offset 6 leaves four bytes and is read; offset 7
    // leaves three and gives 0.
    if (at > bytes.size() || bytes.size() - at < 4) {
        return 0;
    }
    return companion::text::LittleEndian32(bytes.data() + at);
}

} // namespace

// An amount whole, whatever its size: two decimals below 10^28, exponent form from there on,
// where fixed notation would run to 30 digits and more.
std::string Amount(double points) {
    // Just below the 10^28 limit, fixed notation needs 28 digits, a point, two decimals and
    // perhaps a sign, 32 characters at most, so 64 hold either form.
    char text[64];
    if (std::fabs(points) >= 1e28) {
        std::snprintf(text, sizeof text, "%.8e", points);
    } else {
        std::snprintf(text, sizeof text, "%.2f", points + 0.0); // no "-0.00"
    }
    return text;
}

// A slot as the table shows it, and what the plugin does with it when that is not simply to pay
// it (null when it pays it).
std::string Shown(float points, const char** note) {
    *note = nullptr;
    switch (norvale::rules::MeaningOf(points)) {
    case SlotMeaning::NeverPaid:
        // NaN has to be tested before the sign: it compares false with 0, so the line for
        // infinities would show it as "-infinite".
        if (std::isnan(points)) {
            *note = "never paid: not a number";
            return "NaN";
        }
        *note = "never paid: infinite";
        return points > 0.0f ? "infinite" : "-infinite";
    case SlotMeaning::Owed:
        *note = "owed: later gains fill it first";
        // An owed slot still shows its amount, with the minus sign; only the note sets it apart
        // from a payable one.
        break;
    case SlotMeaning::Payable:
        break;
    }
    return Amount(static_cast<double>(points));
}

// The internal name is added in brackets only where it differs from the menu's. Both are held as
// strings, so that the comparison below is one of text.
std::string SkillLabel(std::uint32_t skillIndex) {
    const std::string menu = norvale::rules::SkillMenuName(skillIndex);
    const std::string internal = norvale::rules::SkillName(skillIndex);
    return menu == internal ? menu : menu + " (" + internal + ")";
}

// The outcome is settled in stages, each returning early: no bytes, a file the host refuses, no
// section of Norvale's, and last what its sections hold. The fields filled by a later stage mean
// nothing for an outcome settled before it.
Reading Read(const std::vector<unsigned char>& bytes) {
    Reading reading;
    if (bytes.empty()) {
        reading.outcome = Outcome::Empty;
        return reading;
    }
    reading.file = substitute::ReadCosave(bytes);
    if (reading.file.refused) {
        reading.outcome = Outcome::Refused;
        return reading;
    }
    // Each section of Norvale's ID is one call of the plugin's load, in file order, on the
    // buffer the earlier calls left.
    for (const substitute::FoundSection& section : reading.file.sections) {
        if (section.uniqueId == kCosaveUniqueId) {
            // The count must go up before the call, because ApplyLoadRules stamps it on each
            // finding as the section's number.
            ++reading.sections;
            ApplyLoadRules(section, reading);
        }
    }
    if (reading.sections == 0) {
        // A sign of Norvale's section is its unique ID where the host looked for a section
        // header and stopped, not the four bytes anywhere else in the file.
        if (reading.Damaged() && U32At(bytes, reading.file.stoppedAt) == kCosaveUniqueId) {
            // Print and Handed take 0 as "no such section", so the offset is stored only when the
            // ID was really found there.
            reading.unreadSectionAt = reading.file.stoppedAt;
        }
        reading.outcome = Outcome::NoSection;
        return reading;
    }
    // Counting waits until every section has been applied, so it covers the slots that are kept in
    // the end and not those of a record replaced on the way.
    for (const float points : reading.slots) {
        const SlotMeaning meaning = norvale::rules::MeaningOf(points);
        reading.unpayable += meaning == SlotMeaning::NeverPaid ? 1 : 0;
        reading.owed += meaning == SlotMeaning::Owed ? 1 : 0;
    }
    // The size is tested before records[0] is touched, as a section may hold no record. Owed slots
    // do not count against the save, while a single never-paid slot does. Damage elsewhere in the
    // file is not weighed here; ExitCode looks at it first.
    const bool asWritten = reading.sections == 1 && reading.records.size() == 1 &&
                           reading.records[0].verdict == Verdict::Loads && reading.unpayable == 0;
    reading.outcome = asWritten ? Outcome::AsWritten : Outcome::NotAsWritten;
    return reading;
}

// Each outcome that leaves nothing to show ends the report with its own return, so the records and
// the table are reached only when the file has a section of Norvale's.
void Print(const Reading& reading, std::FILE* out) {
    if (reading.outcome == Outcome::Empty) {
        std::fprintf(out, "the file is empty (0 bytes): not a co-save. The host hands no plugin "
                          "a record from it.\n");
        return;
    }
    if (reading.outcome == Outcome::Refused) {
        std::fprintf(out, "damaged: not a co-save the host reads: %s\n",
                     reading.file.refusal.c_str());
        std::fprintf(out, "The host hands no plugin a record from this file: a game loaded from "
                          "this save gets nothing held back.\n");
        return;
    }
    PrintSections(reading, out);
    if (reading.outcome == Outcome::NoSection && reading.unreadSectionAt != 0) {
        std::fprintf(out,
                     "Norvale's section is there but unreadable: its unique ID %s begins a "
                     "section header at byte %zu, where the damage above lies, so the host hands "
                     "the plugin nothing from it. A game loaded from this save starts with "
                     "nothing held back.\n",
                     substitute::FourCC(kCosaveUniqueId).c_str(), reading.unreadSectionAt);
        return;
    }
    if (reading.outcome == Outcome::NoSection) {
        std::fprintf(out,
                     "no Norvale section (unique ID %s): the plugin writes its record at every "
                     "save, an empty one too, so when this game was saved Norvale was not "
                     "loaded, or it refused to run (another game runtime, or the editor), or its "
                     "record could not be opened. A game loaded from this save starts with "
                     "nothing held back.\n",
                     substitute::FourCC(kCosaveUniqueId).c_str());
        return;
    }
    // The records are printed even if none was loaded, since their lines are what explains why the
    // save brings nothing.
    PrintRecords(reading, out);
    if (!reading.loaded) {
        std::fprintf(out, "the plugin loads nothing from its section: this save brings no "
                          "held-back experience\n");
        return;
    }
    PrintTable(reading, out);
}

// Each line begins with a verb and has no subject, so the caller has to put the file's name or the
// like before it. The list is empty when the file is neither empty nor refused and has no damage
// noted.
std::vector<std::string> Faults(const Reading& reading) {
    if (reading.outcome == Outcome::Empty) {
        return {"is empty (0 bytes): the host reads nothing of it"};
    }
    if (reading.outcome == Outcome::Refused) {
        return {"is refused by the host: " + reading.file.refusal};
    }
    std::vector<std::string> lines;
    for (const std::string& damage : reading.file.damage) {
        lines.push_back("is damaged: " + damage + "; the host reads on past it");
    }
    return lines;
}

// There is at least one line for every outcome. With sections present, each record gets the same
// wording as in Print's report, and a closing line sums up what the save brings.
std::vector<std::string> Handed(const Reading& reading) {
    const char* nothing = "nothing held back comes from this save";
    if (reading.outcome == Outcome::Empty || reading.outcome == Outcome::Refused) {
        // The first part is made a string because two character pointers cannot be added.
        return {std::string("no record: the host calls no plugin's load for the file; ") + nothing};
    }
    if (reading.outcome == Outcome::NoSection) {
        if (reading.unreadSectionAt != 0) {
            return {"no record: Norvale's section is there but unreadable (its header at byte " +
                    std::to_string(reading.unreadSectionAt) + "); " + nothing};
        }
        return {std::string("no record: the file holds no Norvale section; ") + nothing};
    }
    std::vector<std::string> lines;
    const std::size_t lastLoaded = LastLoaded(reading);
    for (std::size_t section = 1; section <= reading.sections; ++section) {
        const std::string which = reading.sections > 1
                                      ? "Norvale's section " + std::to_string(section) + " of " +
                                            std::to_string(reading.sections) + ": "
                                      : std::string("Norvale's section: ");
        std::size_t number = 0;
        for (std::size_t i = 0; i < reading.records.size(); ++i) {
            if (reading.records[i].section == section) {
                lines.push_back(which + RecordLine(reading.records[i], ++number, i < lastLoaded));
            }
        }
        // `number` is still 0 when no finding carried this section's number; without this line the
        // section would go unmentioned.
        if (number == 0) {
            lines.push_back(which + "no record whose header lies whole in it");
        }
    }
    // The closing line follows reading.loaded and not the number of records: a section whose
    // records were all skipped ends with "nothing held back".
    lines.push_back(reading.loaded
                        ? "the held-back experience of its record, " +
                              Amount(PayableTotal(reading)) + " points that sleeps can pay"
                        : nothing);
    return lines;
}

// Damage is tested before the outcome, so a damaged file gives 2 even when Norvale's own section
// in it is just as the plugin writes it, or holds what would otherwise give 3.
int ExitCode(const Reading& reading) {
    if (reading.Damaged()) {
        return 2;
    }
    switch (reading.outcome) {
    case Outcome::AsWritten:
    case Outcome::NoSection:
        return 0;
    case Outcome::Empty:
    case Outcome::Refused:
        return 2;
    case Outcome::NotAsWritten:
        return 3;
    }
    // Only a value outside the cases above comes here, and it is reported like a damaged file
    // rather than as a sound one.
    return 2;
}

} // namespace norvale_inspect
