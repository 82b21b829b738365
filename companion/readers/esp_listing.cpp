// A read game plugin file as text: every record and field, decoded where this project writes
// them (the header's fields and masters, the quest's, its aliases and its scripts' properties),
// raw hex otherwise, with the offsets.
#include "companion/readers/esp.h"
#include "companion/text/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace companion::esp {

namespace {

// printf's form, so that the compiler checks every line's arguments against its format (sizes go
// as %llu and %llX, which both the native and the cross build's runtime read alike).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut to 511 characters plus the terminator by the buffer below, so callers pass
// only short, bounded pieces through it. Names, texts and the hex of whole fields are joined with
// + outside.
std::string Format(const char* format, ...) { // NOLINT(cert-dcl50-cpp)
    char line[512];
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// A size or an offset for %llu and %llX, which every C runtime this is built for reads alike.
unsigned long long Wide(std::size_t n) {
    // Arguments after the format string are not converted to the type it names, so a size_t has to
    // be widened here before it meets %llu or %llX.
    return n;
}

std::string Hex(const std::vector<unsigned char>& data) {
    std::string hex;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The separating space belongs to each byte after the first, so 0A FF comes out without a
        // blank at either end and empty data gives an empty string.
        hex += Format(i == 0 ? "%02X" : " %02X", data[i]);
    }
    return hex;
}

using text::LittleEndian16;
using text::LittleEndian32;
using text::Quoted;

// A four-byte type as it is when printable, else as its bytes in hex.
std::string TypeText(const std::string& type) {
    for (char c : type) {
        // Holds whether char is signed or not: a byte from 0x80 up is either negative, and so
        // below 0x20, or above 0x7F.
        if (c < 0x20 || c >= 0x7F) {
            return "[" + Hex(std::vector<unsigned char>(type.begin(), type.end())) + "]";
        }
    }
    return type;
}

// Text up to its terminator, every byte before it shown (a zero among them as \x00); a field
// without its terminator as its bytes.
std::string ZeroTerminated(const Field& field) {
    // The empty test has to come first, since back() may not be called on an empty vector.
    if (field.data.empty() || field.data.back() != 0) {
        return Hex(field.data);
    }
    return Quoted(
        std::string_view(reinterpret_cast<const char*>(field.data.data()), field.data.size() - 1));
}

// Each name is added with a leading ", " and substr(2) drops the first one, so 0x00040020 gives "
// (deleted, compressed)" and no known flag gives nothing. Bit 0x200 is named only for the header
// record, where it means light.
std::string RecordFlags(std::uint32_t flags, bool header) {
    std::string names;
    if (header && (flags & 0x200) != 0) {
        names += ", light";
    }
    if ((flags & 0x20) != 0) {
        names += ", deleted";
    }
    if ((flags & 0x00040000) != 0) {
        names += ", compressed";
    }
    return names.empty() ? "" : " (" + names.substr(2) + ")";
}

std::string QuestFlags(std::uint16_t flags) {
    std::string names;
    if ((flags & 0x0001) != 0) {
        names += ", starts with the game";
    }
    if ((flags & 0x0100) != 0) {
        names += ", runs once";
    }
    return names.empty() ? "" : " (" + names.substr(2) + ")";
}

// Returns the text without a line end, which ListRecord adds. A HEDR of any size but 12 falls
// through to hex, so the fixed reads at 0, 4 and 8 stay inside the data.
std::string HeaderField(const Field& field) {
    if (field.type == "HEDR" && field.data.size() == 12) {
        float version;
        std::uint32_t bits = LittleEndian32(field.data.data());
        // The bits are copied rather than read through a cast pointer, which the language's
        // aliasing rules forbid. The bytes 9A 99 D9 3F print as 1.70, and they are shown beside it
        // because two decimals hide small differences.
        std::memcpy(&version, &bits, sizeof version);
        return Format("version %.2f (%02X %02X %02X %02X), record count %u, next object id 0x%X",
                      static_cast<double>(version), field.data[0], field.data[1], field.data[2],
                      field.data[3], LittleEndian32(field.data.data() + 4),
                      LittleEndian32(field.data.data() + 8));
    }
    if (field.type == "CNAM" || field.type == "SNAM" || field.type == "MAST") {
        return ZeroTerminated(field);
    }
    return Hex(field.data);
}

// Whose record a form id names: its top byte is the index in the file's master list, and the
// index just past the list is the file's own.
std::string Owner(std::uint32_t formId, const std::vector<std::string>& masters) {
    // With Skyrim.esm as the one master, 0x00000014 has index 0 and is that master's 0x000014;
    // 0x01000801 has index 1, equal to the list's size, and is this file's 0x000801; 0x02000800
    // lies past the list and is reported by its index alone.
    const std::size_t index = formId >> 24;
    const std::uint32_t object = formId & 0xFFFFFF;
    if (index < masters.size()) {
        return " (" + Quoted(masters[index]) + Format("'s 0x%06X)", object);
    }
    if (index == masters.size()) {
        return Format(" (this file's 0x%06X)", object);
    }
    return Format(" (file index %llu, past the %llu master(s))", Wide(index), Wide(masters.size()));
}

std::string TypeName(std::uint8_t type) {
    static const char* const kNames[] = {"Object", "String", "Int", "Float", "Bool"};
    if (type >= 1 && type <= 5) {
        return kNames[type - 1];
    }
    // The array codes lie ten above the single ones, so 11 is "Object[]" and 15 is "Bool[]"; a
    // code in neither range, such as 6, is printed as its number.
    if (type >= 11 && type <= 15) {
        return std::string(kNames[type - 11]) + "[]";
    }
    return Format("type %u", type);
}

std::string ValueText(std::uint8_t type, const PropertyValue& value,
                      const std::vector<std::string>& masters) {
    // An array's element is printed like a single value of its type: 12 becomes 2, a String. Bool,
    // code 5, is taken by the default case.
    switch (type > 10 ? type - 10 : type) {
    case 1:
        return Format("alias %d, form id 0x%08X", value.alias, value.formId) +
               Owner(value.formId, masters) +
               (value.objectUnused != 0 ? Format(", first u16 %u", value.objectUnused) : "");
    case 2:
        return Quoted(value.text);
    case 3:
        return Format("%d", value.integer);
    case 4:
        // Nine significant digits are enough to tell any two different floats apart; 0.1f shows as
        // 0.100000001.
        return Format("%.9g", static_cast<double>(value.real));
    default:
        return value.boolean ? "True" : "False";
    }
}

// Used for the quest's own scripts and, two spaces deeper, for each alias's. Whole lines are
// appended to out, one for each script and one for each property.
void ListScripts(const std::vector<AttachedScript>& scripts, const std::string& indent,
                 const std::vector<std::string>& masters, std::string& out) {
    for (const AttachedScript& script : scripts) {
        out += indent + "script " + Quoted(script.name) +
               Format(": status %u, %u properties\n", script.status, script.propertyCount);
        for (const Property& property : script.properties) {
            out += indent + "  property " + Quoted(property.name) + ": " + TypeName(property.type) +
                   Format(", status %u, ", property.status);
            if (property.type > 10) {
                // The count is printed even for an empty array, which then has no colon after it:
                // "0 elements". One value gives "1 element: " and the value.
                out += Format("%llu element%s", Wide(property.values.size()),
                              property.values.size() == 1 ? "" : "s");
                for (std::size_t i = 0; i < property.values.size(); ++i) {
                    out += (i == 0 ? ": " : ", ") +
                           ValueText(property.type, property.values[i], masters);
                }
            } else if (!property.values.empty()) {
                out += ValueText(property.type, property.values[0], masters);
            }
            out += "\n";
        }
    }
}

// The first line carries on the one ListRecord began with the field's type, offset and size, so it
// has no indent; the lines after it bring their own.
void ListAttachment(const ScriptAttachment& vmad, const std::vector<std::string>& masters,
                    std::string& out) {
    out += Format("version %d, object format %d, %llu script%s\n", vmad.version, vmad.objectFormat,
                  Wide(vmad.scripts.size()), vmad.scripts.size() == 1 ? "" : "s");
    ListScripts(vmad.scripts, "      ", masters, out);
    // Without a quest's part its version, fragment count and aliases hold only their defaults, so
    // they are not printed as though they had been read.
    if (!vmad.hasQuestPart) {
        out += "      no quest's part\n";
        return;
    }
    // The raw bytes come first and the decoded form after them, so that one can be checked against
    // the other.
    out += "      the quest's part: " + Hex(vmad.questPart) + "\n";
    out += Format("      quest's part version %d, %u fragments, fragments' file ",
                  vmad.questPartVersion, vmad.fragmentCount) +
           Quoted(vmad.fragmentFile) +
           Format(", %llu alias%s with scripts\n", Wide(vmad.aliases.size()),
                  vmad.aliases.size() == 1 ? "" : "es");
    for (const AliasScripts& alias : vmad.aliases) {
        out += Format("      alias %d of quest 0x%08X", alias.aliasId, alias.questFormId) +
               Owner(alias.questFormId, masters) +
               (alias.objectUnused != 0 ? Format(", first u16 %u", alias.objectUnused) : "") +
               Format(": version %d, object format %d, %llu script%s\n", alias.version,
                      alias.objectFormat, Wide(alias.scripts.size()),
                      alias.scripts.size() == 1 ? "" : "s");
        ListScripts(alias.scripts, "        ", masters, out);
    }
}

// Every branch ends its text with a line end, unlike HeaderField. A number is decoded only when
// the field has exactly the expected size; otherwise the field falls to the hex at the end, as
// does a VMAD when no decoded quest was passed.
void QuestField(const Field& field, const Quest* quest, const std::vector<std::string>& masters,
                std::string& out) {
    const bool u32 = field.data.size() == 4;
    if (field.type == "EDID" || field.type == "FULL" || field.type == "ALID") {
        out += ZeroTerminated(field) + "\n";
    } else if (field.type == "DNAM" && field.data.size() == 12) {
        // The flags are at byte 0, the priority at byte 2 and the type at byte 8. Bytes 3 to 7 are
        // not decoded, so the whole field follows in hex to keep them visible.
        const std::uint16_t flags = LittleEndian16(field.data.data());
        out +=
            Format("flags 0x%04X%s, priority %u, type %u (%s)\n", flags, QuestFlags(flags).c_str(),
                   field.data[2], LittleEndian32(field.data.data() + 8), Hex(field.data).c_str());
    } else if (field.type == "ANAM" && u32) {
        out += Format("next alias id %u\n", LittleEndian32(field.data.data()));
    } else if (field.type == "ALST" && u32) {
        out += Format("reference alias %u begins\n", LittleEndian32(field.data.data()));
    } else if (field.type == "FNAM" && u32) {
        out += Format("alias flags 0x%08X\n", LittleEndian32(field.data.data()));
    } else if (field.type == "ALFR" && u32) {
        const std::uint32_t reference = LittleEndian32(field.data.data());
        out += Format("forced reference 0x%08X", reference) + Owner(reference, masters) + "\n";
    } else if (field.type == "VMAD" && quest != nullptr) {
        ListAttachment(quest->scripts, masters, out);
    } else {
        out += Hex(field.data) + "\n";
    }
}

void ListRecord(const Record& record, const char* indent, bool header, const Quest* quest,
                const std::vector<std::string>& masters, std::string& out) {
    out += Format("%srecord %s at 0x%llX: data size %u, flags 0x%08X%s, form id 0x%08X, time "
                  "stamp %u, version control %u, form version %u, unknown %u\n",
                  indent, TypeText(record.type).c_str(), Wide(record.offset), record.dataSize,
                  record.flags, RecordFlags(record.flags, header).c_str(), record.formId,
                  record.timeStamp, record.versionControl, record.formVersion, record.unknown);
    for (const Field& field : record.fields) {
        out += Format("%s  %s at 0x%llX, %llu bytes: ", indent, TypeText(field.type).c_str(),
                      Wide(field.offset), Wide(field.data.size()));
        // Taken before any decoding, so the field functions below are given at least one byte.
        // Marker fields such as NEXT and ALED end here.
        if (field.data.empty()) {
            out += "empty\n";
        } else if (header) {
            out += HeaderField(field) + "\n";
        } else if (record.type == "QUST") {
            QuestField(field, quest, masters, out);
        } else {
            out += Hex(field.data) + "\n";
        }
    }
}

} // namespace

// Lists the header record first, then each group with its records in file order. The header's
// master list is handed down all the way, because a form id's owner can be named only from it.
std::string Listing(const File& file) {
    std::string out;
    ListRecord(file.header, "", true, nullptr, file.decoded.masters, out);
    // The quests were decoded in file order: the n-th QUST record is the n-th quest.
    std::size_t quest = 0;
    for (const Group& group : file.groups) {
        out += Format("group %s at 0x%llX: size %u, group type %d, time stamp %u, version "
                      "control %u, unknown %u, %llu record%s\n",
                      TypeText(group.label).c_str(), Wide(group.offset), group.size,
                      group.groupType, group.timeStamp, group.versionControl, group.unknown,
                      Wide(group.records.size()), group.records.size() == 1 ? "" : "s");
        for (const Record& record : group.records) {
            const Quest* decoded = nullptr;
            if (record.type == "QUST" && quest < file.quests.size()) {
                // The counter runs on across groups and moves only at a QUST record, which keeps
                // the pairing in step. Once the decoded quests are used up, the pointer stays null
                // and a further record's VMAD is shown as hex.
                decoded = &file.quests[quest++];
            }
            ListRecord(record, "  ", false, decoded, file.decoded.masters, out);
        }
    }
    return out;
}

} // namespace companion::esp
