// Reads a game plugin file: the header record, then top groups of records, each size bounded by
// the bytes left and by its container, so that no size in the file can make us read past it.
#include "companion/readers/esp.h"
#include "companion/text/text.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace companion::esp {

// Scans in file order, so when a type occurs more than once the first field wins. Null means none
// matched. The pointer refers to a field held by this record and lives no longer than it does.
const Field* Record::Find(const char* fieldType) const {
    for (const Field& field : fields) {
        if (field.type == fieldType) {
            return &field;
        }
    }
    return nullptr;
}

namespace {

// A record's header: type, data size, flags and form id at 4 bytes each, then four 16-bit values,
// 16 + 8 = 24. The data size that follows the type does not count these bytes, while a group's
// size does count its own header.
constexpr std::size_t kRecordHeader = 24;
constexpr std::size_t kGroupHeader = 24;
// Four bytes of type and a 16-bit data size.
constexpr std::size_t kFieldHeader = 6;
constexpr std::uint32_t kCompressed = 0x00040000;
constexpr std::uint32_t kLight = 0x200;

using text::LittleEndian16;
using text::LittleEndian32;
// Takes four bytes unchecked, so the caller must have shown that they are there. The explicit
// length keeps zero bytes in the type instead of ending the string at them.
std::string Type(const unsigned char* p) {
    return std::string(reinterpret_cast<const char*>(p), 4);
}

std::string Number(std::size_t n) {
    return std::to_string(n);
}

// A type as people read it: printable letters as they are, anything else as hex bytes.
std::string Shown(const std::string& type) {
    std::string shown;
    bool printable = true;
    for (char c : type) {
        // A byte above 0x7F fails one of the two comparisons whether char is signed or not, so it
        // is shown as hex either way.
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (printable) {
        return "'" + type + "'";
    }
    // Two digits and the terminator for each byte. The cast to unsigned char matters where char is
    // signed: 0xC3 would otherwise widen to FFFFFFC3 and be cut to its first digits.
    char hex[4];
    for (char c : type) {
        (void)std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
        // The bytes 47 52 00 50 come out as "bytes 47 52 00 50".
        shown += shown.empty() ? "" : " ";
        shown += hex;
    }
    return "bytes " + shown;
}

// A view of the whole file, which it does not own. Its methods report trouble by returning Fail's
// false, and their callers hand that false straight up to Read, so the damage that arrives there
// is the first one found. Offsets in damage count from the start of the file.
struct Reader {
    const unsigned char* bytes;
    std::size_t size;
    Damage& damage;

    // Returns false in every case, so that a check can record its damage and leave its method in
    // one statement.
    bool Fail(std::size_t offset, std::string what) {
        damage.offset = offset;
        damage.what = std::move(what);
        return false;
    }

    // One record at `at`, whose container ends at `end`.
    bool ReadRecord(std::size_t at, std::size_t end, const char* container, Record& record) {
        // Needs at <= end, since the subtraction is unsigned and would wrap. Read passes 0 and the
        // file's size, and ReadGroup calls only while recordAt < end.
        if (end - at < kRecordHeader) {
            return Fail(at, "a record header needs 24 bytes, " + Number(end - at) + " left in " +
                                container);
        }
        const unsigned char* p = bytes + at;
        record.offset = at;
        record.type = Type(p);
        record.dataSize = LittleEndian32(p + 4);
        record.flags = LittleEndian32(p + 8);
        record.formId = LittleEndian32(p + 12);
        record.timeStamp = LittleEndian16(p + 16);
        record.versionControl = LittleEndian16(p + 18);
        record.formVersion = LittleEndian16(p + 20);
        record.unknown = LittleEndian16(p + 22);
        // The size is compared with what is left instead of being added to an offset, so a huge
        // value cannot wrap. A record at 40 in a group that ends at 100 has 100 - 40 - 24 = 36
        // bytes left, and a data size of 37 is refused.
        std::size_t left = end - at - kRecordHeader;
        if (record.dataSize > left) {
            return Fail(at + 4, "the " + Shown(record.type) + " record's data size " +
                                    Number(record.dataSize) + " runs past " + container + " (" +
                                    Number(left) + " bytes left)");
        }
        // Refused before the field loop, which would take the compressed bytes for field headers
        // and report damage that is not there.
        if ((record.flags & kCompressed) != 0) {
            return Fail(at + 8, "the " + Shown(record.type) +
                                    " record is compressed (flag 0x00040000), which is not read");
        }
        std::size_t fieldAt = at + kRecordHeader;
        std::size_t fieldsEnd = fieldAt + record.dataSize;
        // Fields must fill the data exactly: the loop ends with fieldAt equal to fieldsEnd. A data
        // size of 0 gives a record without fields, which is accepted here.
        while (fieldAt < fieldsEnd) {
            // With 20 bytes of data, a first field of 12 takes 18 with its header, and the 2 left
            // over are damage because no field header fits in them.
            if (fieldsEnd - fieldAt < kFieldHeader) {
                return Fail(fieldAt, "a field header needs 6 bytes, " +
                                         Number(fieldsEnd - fieldAt) + " left in the " +
                                         Shown(record.type) + " record");
            }
            Field field;
            field.offset = fieldAt;
            field.type = Type(bytes + fieldAt);
            std::size_t fieldSize = LittleEndian16(bytes + fieldAt + 4);
            // Cannot wrap, because the check above has shown that the header fits.
            std::size_t fieldLeft = fieldsEnd - fieldAt - kFieldHeader;
            if (fieldSize > fieldLeft) {
                return Fail(fieldAt + 4, "the field " + Shown(field.type) + "'s size " +
                                             Number(fieldSize) + " runs past its record (" +
                                             Number(fieldLeft) + " bytes left)");
            }
            const unsigned char* data = bytes + fieldAt + kFieldHeader;
            // Copies the bytes, so the record does not depend on the input buffer after Read
            // returns.
            field.data.assign(data, data + fieldSize);
            record.fields.push_back(std::move(field));
            // Moves on by at least the 6 header bytes, so even a run of empty fields comes to an
            // end.
            fieldAt += kFieldHeader + fieldSize;
        }
        return true;
    }

    // Zero-terminated text: the terminator its last byte and no zero before it, which would
    // hide the bytes after it from any reader that stops at the first zero.
    bool Text(const Field& field, std::string& text) {
        // field.offset is where the field's header begins, so the header's size is added to name a
        // byte of the data.
        const std::size_t data = field.offset + kFieldHeader;
        if (field.data.empty() || field.data.back() != 0) {
            // Points just past the data, where the terminator was due. An empty field fails here
            // too: even an empty text needs its one zero byte.
            return Fail(data + field.data.size(), field.type + " is not zero-terminated");
        }
        const std::size_t end = field.data.size() - 1;
        for (std::size_t i = 0; i < end; ++i) {
            if (field.data[i] == 0) {
                // For the bytes "ab", 0, "c", 0 the terminator is at 4 and the inner zero at 2, so
                // the message says 2 bytes before the terminator.
                return Fail(data + i, field.type + " holds a zero byte inside its text, " +
                                          Number(end - i) + " byte(s) before its terminator");
            }
        }
        // Leaves the terminator out, so a field of a single zero byte gives an empty text.
        text.assign(reinterpret_cast<const char*>(field.data.data()), end);
        return true;
    }

    // Takes the fields in whatever order they come and passes over types it does not know. Masters
    // are appended in file order; for the other fields a repeat replaces the earlier value. The
    // record's own type is not looked at here, as Read has compared it before.
    bool DecodeHeader(const Record& record, Header& header) {
        bool seenHedr = false;
        for (const Field& field : record.fields) {
            if (field.type == "HEDR") {
                // Three 4-byte values, so the exact size makes the fixed offsets below valid. The
                // damage points at the field's size, 4 bytes into its header.
                if (field.data.size() != 12) {
                    return Fail(field.offset + 4,
                                "HEDR holds " + Number(field.data.size()) + " bytes, not 12");
                }
                std::uint32_t bits = LittleEndian32(field.data.data());
                // The bits are assembled from little-endian bytes first and then copied, which
                // gives the same number on a host of either byte order and avoids reading an
                // integer through a float pointer.
                std::memcpy(&header.version, &bits, sizeof bits);
                header.recordCount = LittleEndian32(field.data.data() + 4);
                // Kept so that Read can point at the count itself when the file holds too little.
                // With HEDR as the first field, at 24, this is 24 + 6 + 4 = 34.
                header.recordCountOffset = field.offset + kFieldHeader + 4;
                header.nextObjectId = LittleEndian32(field.data.data() + 8);
                seenHedr = true;
            } else if (field.type == "CNAM") {
                if (!Text(field, header.author)) {
                    return false;
                }
            } else if (field.type == "SNAM") {
                if (!Text(field, header.description)) {
                    return false;
                }
            } else if (field.type == "MAST") {
                // Read into a local first, so a damaged name does not enter the list.
                std::string master;
                if (!Text(field, master)) {
                    return false;
                }
                header.masters.push_back(master);
            }
        }
        if (!seenHedr) {
            // Without HEDR there would be no record count for Read to check the file against.
            return Fail(record.offset, "the header record has no HEDR field");
        }
        header.light = (record.flags & kLight) != 0;
        return true;
    }

    // One VMAD field's data, read front to back: every read is checked against the bytes left,
    // and a short one is damage where it begins, named by what it was to hold. Every count in it
    // is bounded by those bytes, since each item it counts takes at least one.
    struct Vmad {
        // Lends its Fail, so damage inside the field ends up in the same place as all other
        // damage.
        Reader& reader;
        // Points into the field's own data, so the field must outlive this reader.
        const unsigned char* p;
        std::size_t n;
        std::size_t base; // the data's offset in the file
        // Invariant: at <= n. It moves forward only after Need has shown the bytes to be there,
        // which keeps n - at from wrapping.
        std::size_t at = 0;

        // Checks without moving. Callers read relative to `at` and then advance it themselves, so
        // a failure names the start of the item and not some place within it.
        bool Need(std::size_t need, const std::string& what) {
            if (n - at >= need) {
                return true;
            }
            return reader.Fail(base + at, "VMAD ends inside " + what + " (" + Number(need) +
                                              " bytes needed, " + Number(n - at) + " left)");
        }
        // Unchecked, as is U32At: a Need that covers the offset and the value's width has to come
        // first.
        std::uint16_t U16At(std::size_t offset) const { return LittleEndian16(p + at + offset); }
        std::uint32_t U32At(std::size_t offset) const { return LittleEndian32(p + at + offset); }

        // A u16-counted text: its length, then its bytes.
        bool Counted(const std::string& what, std::string& text) {
            if (!Need(2, what + "'s length")) {
                return false;
            }
            std::size_t length = U16At(0);
            // Asks again from the same place for length and bytes together. A length of 5 with 6
            // bytes left, its own 2 included, fails as 7 needed and 6 left.
            if (!Need(2 + length, what)) {
                return false;
            }
            // The length alone ends the text, so zero bytes inside it are kept, unlike in Text.
            text.assign(reinterpret_cast<const char*>(p + at + 2), length);
            at += 2 + length;
            return true;
        }

        // One value of a property of type 1 to 5.
        bool Element(std::uint8_t type, PropertyValue& value) {
            switch (type) {
            case 1:
                if (!Need(8, "an object value")) {
                    return false;
                }
                value.objectUnused = U16At(0);
                // Read as signed, so 0xFFFF becomes -1.
                value.alias = static_cast<std::int16_t>(U16At(2));
                value.formId = U32At(4);
                at += 8;
                return true;
            case 2:
                return Counted("a String value", value.text);
            case 3:
                if (!Need(4, "an Int value")) {
                    return false;
                }
                value.integer = static_cast<std::int32_t>(U32At(0));
                at += 4;
                return true;
            case 4: {
                if (!Need(4, "a Float value")) {
                    return false;
                }
                const std::uint32_t bits = U32At(0);
                std::memcpy(&value.real, &bits, sizeof bits);
                at += 4;
                return true;
            }
            // ReadProperty passes 1 to 5, or 11 to 15 less 10. A new type needs its own case, or
            // it would be read as a Bool here.
            default: // 5, the caller has checked
                if (!Need(1, "a Bool value")) {
                    return false;
                }
                // Stricter than taking any nonzero byte as true: another value suggests the
                // reading has lost its place, so it stops at that byte.
                if (p[at] > 1) {
                    return reader.Fail(base + at,
                                       "a Bool value of " + Number(p[at]) + ", neither 0 nor 1");
                }
                value.boolean = p[at] == 1;
                at += 1;
                return true;
            }
        }

        bool ReadProperty(const AttachedScript& script, Property& property) {
            // The name's length is the property's first byte: the name only is shorter.
            if (!Need(2, "a property's name length")) {
                return false;
            }
            if (!Need(2 + std::size_t{U16At(0)}, "a property's name")) {
                return false;
            }
            property.name.assign(reinterpret_cast<const char*>(p + at + 2), U16At(0));
            // The name was assigned exactly the counted length, so its size stands in for the
            // length that `at` is about to leave behind.
            at += 2 + property.name.size();
            if (!Need(2, "a property's type and status")) {
                return false;
            }
            property.type = p[at];
            property.status = p[at + 1];
            // Remembered because `at` moves on before an unknown type is reported at the bottom.
            const std::size_t typeAt = at;
            at += 2;
            const std::uint8_t type = property.type;
            if (type >= 1 && type <= 5) {
                // Appends an empty value and lets Element fill it in place, so a property of a
                // plain type has exactly one value.
                return Element(type, property.values.emplace_back());
            }
            if (type >= 11 && type <= 15) {
                if (!Need(4, "an array's element count")) {
                    return false;
                }
                // Nothing is reserved from this count, which may claim up to 4294967295. Each
                // element takes at least one byte, so the loop stops at the first one the field
                // cannot supply. A count of 0 leaves the values empty.
                const std::uint32_t count = U32At(0);
                at += 4;
                for (std::uint32_t i = 0; i < count; ++i) {
                    // An array type is its element's type plus 10: type 13 holds values of type 3,
                    // Int.
                    if (!Element(static_cast<std::uint8_t>(type - 10),
                                 property.values.emplace_back())) {
                        return false;
                    }
                }
                return true;
            }
            // A property carries no size of its own, so one of an unknown type cannot be skipped
            // to reach the next.
            return reader.Fail(base + typeAt, "the property " + text::Quoted(property.name) +
                                                  " of the script " + text::Quoted(script.name) +
                                                  " has type " + Number(type) +
                                                  ", which is none of the format's (1 to 5, "
                                                  "11 to 15)");
        }

        // Serves both the scripts at the front of the field and those of each alias. It leaves
        // `at` just after the last property, where the caller goes on reading.
        bool ReadScripts(std::uint16_t count, std::vector<AttachedScript>& scripts) {
            for (std::uint16_t i = 0; i < count; ++i) {
                if (!Need(2, "a script's name length")) {
                    return false;
                }
                std::size_t length = U16At(0);
                if (!Need(2 + length, "a script's name")) {
                    return false;
                }
                // The reference stays good for this round, because the list does not grow again
                // until the next script.
                AttachedScript& script = scripts.emplace_back();
                script.name.assign(reinterpret_cast<const char*>(p + at + 2), length);
                at += 2 + length;
                if (!Need(3, "a script's status and property count")) {
                    return false;
                }
                script.status = p[at];
                // One byte past the status, which makes up the 3 bytes asked for above.
                script.propertyCount = LittleEndian16(p + at + 1);
                at += 3;
                for (std::uint16_t k = 0; k < script.propertyCount; ++k) {
                    if (!ReadProperty(script, script.properties.emplace_back())) {
                        return false;
                    }
                }
            }
            return true;
        }

        // The quest's part: its version, no fragments, the fragments' file name, then each alias
        // with scripts, as an object value of the quest and its own scripts.
        bool ReadQuestPart(ScriptAttachment& attachment) {
            attachment.hasQuestPart = true;
            // Copies everything from here to the field's end before `at` moves, so the part is
            // also kept exactly as written.
            attachment.questPart.assign(p + at, p + n);
            if (!Need(3, "the quest's part's version and fragment count")) {
                return false;
            }
            attachment.questPartVersion = static_cast<std::int8_t>(p[at]);
            attachment.fragmentCount = LittleEndian16(p + at + 1);
            if (attachment.fragmentCount != 0) {
                // Their layout is not this project's; the aliases after them cannot be found.
                return reader.Fail(base + at + 1, "the quest's part has " +
                                                      Number(attachment.fragmentCount) +
                                                      " fragments, which are not read");
            }
            at += 3;
            if (!Counted("the fragments' file name", attachment.fragmentFile)) {
                return false;
            }
            if (!Need(2, "the quest's part's alias count")) {
                return false;
            }
            const std::uint16_t count = U16At(0);
            at += 2;
            for (std::uint16_t i = 0; i < count; ++i) {
                if (!Need(8, "an alias's object value")) {
                    return false;
                }
                AliasScripts& alias = attachment.aliases.emplace_back();
                // An offset in the file, taken before `at` moves past the alias's object value.
                alias.offset = base + at;
                // The same 8-byte layout as an object value in Element: two 16-bit values, then a
                // form id.
                alias.objectUnused = U16At(0);
                alias.aliasId = static_cast<std::int16_t>(U16At(2));
                alias.questFormId = U32At(4);
                at += 8;
                if (!Need(6, "an alias's version, object format and script count")) {
                    return false;
                }
                alias.version = static_cast<std::int16_t>(U16At(0));
                alias.objectFormat = static_cast<std::int16_t>(U16At(2));
                // Taken before `at` moves past the 6 bytes, since ReadScripts expects to start at
                // the first script's name.
                const std::uint16_t scripts = U16At(4);
                at += 6;
                if (!ReadScripts(scripts, alias.scripts)) {
                    return false;
                }
            }
            // The counts must use up the field. A remainder means that a count or a length was not
            // what the bytes hold.
            if (at != n) {
                return reader.Fail(base + at, Number(n - at) +
                                                  " byte(s) after the quest's part, which belong "
                                                  "to nothing");
            }
            return true;
        }
    };

    // VMAD: version, object format, the scripts with their properties, then the quest's part
    // (none when the field ends after the scripts), kept as written and decoded.
    bool DecodeScripts(const Field& field, ScriptAttachment& attachment) {
        // The base skips the field's header, so base + at is a position in the file.
        Vmad vmad{*this, field.data.data(), field.data.size(), field.offset + kFieldHeader};
        if (!vmad.Need(6, "its version, object format and script count")) {
            return false;
        }
        attachment.version = static_cast<std::int16_t>(vmad.U16At(0));
        attachment.objectFormat = static_cast<std::int16_t>(vmad.U16At(2));
        const std::uint16_t count = vmad.U16At(4);
        vmad.at = 6;
        if (!vmad.ReadScripts(count, attachment.scripts)) {
            return false;
        }
        // Field used up: no quest part, and that is no damage. Even one byte more is taken as the
        // start of a quest part and must decode as one.
        return vmad.at == vmad.n || vmad.ReadQuestPart(attachment);
    }

    // A field of a u32: exactly four bytes.
    bool U32Field(const Field& field, std::uint32_t& value) {
        if (field.data.size() != 4) {
            return Fail(field.offset + 4,
                        field.type + " holds " + Number(field.data.size()) + " bytes, not 4");
        }
        value = LittleEndian32(field.data.data());
        return true;
    }

    // A reference alias's fields, ALST to ALED; false with the damage when one is out of place.
    bool AliasField(const Field& field, Quest& quest, bool& inAlias) {
        if (field.type == "ALST") {
            // Aliases do not nest, so ALED has to come before the next ALST. The damage names
            // where the open alias began.
            if (inAlias) {
                return Fail(field.offset, "ALST begins an alias inside the alias begun at " +
                                              Number(quest.aliases.back().offset) +
                                              ", before its ALED");
            }
            Alias& alias = quest.aliases.emplace_back();
            alias.offset = field.offset;
            // Set together with the new alias. While it is true the list is not empty, which the
            // calls to back() here and in DecodeQuest rely on.
            inAlias = true;
            return U32Field(field, alias.id);
        }
        if (!inAlias) {
            return Fail(field.offset, field.type + " outside any alias (no ALST before it)");
        }
        Alias& alias = quest.aliases.back();
        if (field.type == "ALID") {
            return Text(field, alias.name);
        }
        if (field.type == "FNAM") {
            return U32Field(field, alias.flags);
        }
        if (field.type == "ALFR") {
            // Tells an alias whose ALFR holds 0 from one that has no ALFR.
            alias.forced = true;
            return U32Field(field, alias.forcedReference);
        }
        // ALED
        if (!field.data.empty()) {
            return Fail(field.offset + 4,
                        "ALED holds " + Number(field.data.size()) + " bytes, not 0");
        }
        // Reached by ALED alone, because DecodeQuest sends five types here and the other four have
        // returned. A further type sent here needs its own branch above, or it would close the
        // alias.
        inAlias = false;
        return true;
    }

    bool DecodeQuest(const Record& record, Quest& quest) {
        quest.formId = record.formId;
        bool inAlias = false; // between an ALST and its ALED
        // File order matters for the alias fields, which belong to the latest ALST. Types not
        // named here are passed over, inside an alias as well, and stay available in the record.
        for (const Field& field : record.fields) {
            if (field.type == "EDID") {
                if (!Text(field, quest.editorId)) {
                    return false;
                }
            } else if (field.type == "FULL") {
                if (!Text(field, quest.name)) {
                    return false;
                }
            } else if (field.type == "DNAM") {
                if (field.data.size() != 12) {
                    return Fail(field.offset + 4,
                                "DNAM holds " + Number(field.data.size()) + " bytes, not 12");
                }
                // Bytes 0 and 1 are the flags, byte 2 the priority and bytes 8 to 11 the type.
                // Bytes 3 to 7 are not decoded but remain in the record's field.
                quest.flags = LittleEndian16(field.data.data());
                quest.priority = field.data[2];
                quest.type = LittleEndian32(field.data.data() + 8);
            } else if (field.type == "VMAD") {
                if (!DecodeScripts(field, quest.scripts)) {
                    return false;
                }
            } else if (field.type == "ANAM") {
                if (!U32Field(field, quest.nextAliasId)) {
                    return false;
                }
            } else if (field.type == "ALST" || field.type == "ALID" || field.type == "FNAM" ||
                       field.type == "ALFR" || field.type == "ALED") {
                if (!AliasField(field, quest, inAlias)) {
                    return false;
                }
            }
        }
        // The record may not end with an alias still open. The last alias is the open one, so its
        // offset is reported.
        if (inAlias) {
            return Fail(quest.aliases.back().offset,
                        "the alias begun here has no ALED before its record ends");
        }
        return true;
    }

    bool ReadGroup(std::size_t at, Group& group, std::vector<Quest>& quests) {
        // Read calls this only while at < size, so the difference cannot wrap.
        std::size_t left = size - at;
        if (left < kGroupHeader) {
            return Fail(at, "a group header needs 24 bytes, " + Number(left) + " left in the file");
        }
        const unsigned char* p = bytes + at;
        group.offset = at;
        group.size = LittleEndian32(p + 4);
        group.label = Type(p + 8);
        group.groupType = static_cast<std::int32_t>(LittleEndian32(p + 12));
        group.timeStamp = LittleEndian16(p + 16);
        group.versionControl = LittleEndian16(p + 18);
        group.unknown = LittleEndian32(p + 20);
        // The size counts the header, so 24 is an empty group. A smaller one would put the end
        // before the first record, and a size of 0 would keep Read's loop at the same place for
        // ever.
        if (group.size < kGroupHeader) {
            return Fail(at + 4, "the group's size " + Number(group.size) +
                                    " is smaller than its own 24-byte header");
        }
        if (group.size > left) {
            return Fail(at + 4, "the group's size " + Number(group.size) +
                                    " runs past the end of the file (" + Number(left) +
                                    " bytes left)");
        }
        if (group.groupType != 0) {
            return Fail(at + 12, "group type " + std::to_string(group.groupType) +
                                     " at the top, where only top groups (type 0) are read");
        }
        // A group at 100 with size 24 ends at 124, which is also where its first record would
        // begin, so the loop does not run.
        std::size_t end = at + group.size;
        std::size_t recordAt = at + kGroupHeader;
        while (recordAt < end) {
            // Looked for before ReadRecord, which would take the inner group's size for a record's
            // data size although it counts the header. With fewer than 4 bytes left the test is
            // skipped, and ReadRecord reports the short header.
            if (end - recordAt >= 4 && Type(bytes + recordAt) == "GRUP") {
                return Fail(recordAt, "a group inside the " + Shown(group.label) +
                                          " group, which is not read");
            }
            Record record;
            if (!ReadRecord(recordAt, end, "its group", record)) {
                return false;
            }
            // A top group holds the records of the type its label names, and the game takes
            // a record by its group: a quest in another type's group is no quest of the file.
            if (record.type != group.label) {
                return Fail(recordAt, "a " + Shown(record.type) + " record inside the " +
                                          Shown(group.label) + " group, which holds only " +
                                          Shown(group.label) + " records");
            }
            // Quests are decoded while the record is still here, before it is moved into the
            // group. The record is kept as well, so a quest is found both decoded and as plain
            // fields.
            if (record.type == "QUST") {
                Quest quest;
                if (!DecodeQuest(record, quest)) {
                    return false;
                }
                quests.push_back(std::move(quest));
            }
            // ReadRecord has held this sum within the group, so recordAt cannot pass the end.
            recordAt += kRecordHeader + record.dataSize;
            group.records.push_back(std::move(record));
        }
        return true;
    }
};

} // namespace

// Reads the header record, decodes it, then walks the top groups to the file's end and compares
// what it found with the header's count. On false the damage is set and the file may hold the
// parts read so far, which are not to be used as a whole file. On true the damage is left
// untouched.
bool Read(const unsigned char* bytes, std::size_t size, File& file, Damage& damage) {
    // Clears what an earlier call left, since groups, quests and masters are appended.
    file = File{};
    Reader reader{bytes, size, damage};
    // A file cut short inside the type still names what is missing, further down.
    static const unsigned char kHeaderType[4] = {0x54, 0x45, 0x53, 0x34};
    // Compares as many bytes as there are, up to 4. A file of just 54 45 passes this test and
    // fails in ReadRecord with 2 bytes left of 24. An empty file skips memcmp, which must not be
    // given a null pointer even for no bytes.
    std::size_t typeBytes = size < 4 ? size : 4;
    if (typeBytes > 0 && std::memcmp(bytes, kHeaderType, typeBytes) != 0) {
        return reader.Fail(0, "not a game plugin file: it does not begin with the header "
                              "record's type (54 45 53 34)");
    }
    // The order matters: DecodeHeader works on the fields that ReadRecord has just filled in.
    if (!reader.ReadRecord(0, size, "the file", file.header) ||
        !reader.DecodeHeader(file.header, file.decoded)) {
        return false;
    }
    // At most the file's size, as ReadRecord checked the data size against it. When equal, the
    // file has no groups.
    std::size_t at = kRecordHeader + file.header.dataSize;
    std::size_t counted = 0; // groups and records after the header record
    while (at < size) {
        // With fewer than 4 bytes left the type stays empty and passes the next test, so that
        // ReadGroup reports the short header.
        std::string type = size - at >= 4 ? Type(bytes + at) : std::string();
        if (!type.empty() && type != "GRUP") {
            return reader.Fail(at, "a " + Shown(type) +
                                       " record outside any group, where a top group (GRUP) "
                                       "was expected");
        }
        Group group;
        if (!reader.ReadGroup(at, group, file.quests)) {
            return false;
        }
        // ReadGroup accepts sizes from 24 up to the bytes left, so this goes forward and cannot
        // pass the end.
        at += group.size;
        // One for the group itself and one for each record: two groups with 3 and 0 records count
        // as 4 + 1 = 5.
        counted += 1 + group.records.size();
        file.groups.push_back(std::move(group));
    }
    // HEDR counts every group and record after the header record: fewer of them is a file cut
    // short at a group's edge, which no size inside it shows. More is left to the game, which
    // reads the groups it finds.
    if (counted < file.decoded.recordCount) {
        // No byte of the file is wrong by itself here, so the damage points at the count in HEDR
        // that the file does not live up to.
        return reader.Fail(file.decoded.recordCountOffset,
                           "HEDR announces " + Number(file.decoded.recordCount) +
                               " groups and records after the header record, and the file holds " +
                               Number(counted));
    }
    return true;
}

} // namespace companion::esp
