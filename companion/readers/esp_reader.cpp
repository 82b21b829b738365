// Reads a game plugin file: the header record, then top groups of records, each size bounded by
// the bytes left and by its container, so that no size in the file can make us read past it.
#include "companion/readers/esp.h"
#include "companion/text/text.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace companion::esp {

const Field* Record::Find(const char* fieldType) const {
    for (const Field& field : fields) {
        if (field.type == fieldType) {
            return &field;
        }
    }
    return nullptr;
}

namespace {

constexpr std::size_t kRecordHeader = 24;
constexpr std::size_t kGroupHeader = 24;
constexpr std::size_t kFieldHeader = 6;
constexpr std::uint32_t kCompressed = 0x00040000;
constexpr std::uint32_t kLight = 0x200;

using text::LittleEndian16;
using text::LittleEndian32;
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
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (printable) {
        return "'" + type + "'";
    }
    char hex[4];
    for (char c : type) {
        (void)std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
        shown += shown.empty() ? "" : " ";
        shown += hex;
    }
    return "bytes " + shown;
}

struct Reader {
    const unsigned char* bytes;
    std::size_t size;
    Damage& damage;

    bool Fail(std::size_t offset, std::string what) {
        damage.offset = offset;
        damage.what = std::move(what);
        return false;
    }

    // One record at `at`, whose container ends at `end`.
    bool ReadRecord(std::size_t at, std::size_t end, const char* container, Record& record) {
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
        std::size_t left = end - at - kRecordHeader;
        if (record.dataSize > left) {
            return Fail(at + 4, "the " + Shown(record.type) + " record's data size " +
                                    Number(record.dataSize) + " runs past " + container + " (" +
                                    Number(left) + " bytes left)");
        }
        if ((record.flags & kCompressed) != 0) {
            return Fail(at + 8, "the " + Shown(record.type) +
                                    " record is compressed (flag 0x00040000), which is not read");
        }
        std::size_t fieldAt = at + kRecordHeader;
        std::size_t fieldsEnd = fieldAt + record.dataSize;
        while (fieldAt < fieldsEnd) {
            if (fieldsEnd - fieldAt < kFieldHeader) {
                return Fail(fieldAt, "a field header needs 6 bytes, " +
                                         Number(fieldsEnd - fieldAt) + " left in the " +
                                         Shown(record.type) + " record");
            }
            Field field;
            field.offset = fieldAt;
            field.type = Type(bytes + fieldAt);
            std::size_t fieldSize = LittleEndian16(bytes + fieldAt + 4);
            std::size_t fieldLeft = fieldsEnd - fieldAt - kFieldHeader;
            if (fieldSize > fieldLeft) {
                return Fail(fieldAt + 4, "the field " + Shown(field.type) + "'s size " +
                                             Number(fieldSize) + " runs past its record (" +
                                             Number(fieldLeft) + " bytes left)");
            }
            const unsigned char* data = bytes + fieldAt + kFieldHeader;
            field.data.assign(data, data + fieldSize);
            record.fields.push_back(std::move(field));
            fieldAt += kFieldHeader + fieldSize;
        }
        return true;
    }

    // Zero-terminated text: the terminator its last byte and no zero before it, which would
    // hide the bytes after it from any reader that stops at the first zero.
    bool Text(const Field& field, std::string& text) {
        const std::size_t data = field.offset + kFieldHeader;
        if (field.data.empty() || field.data.back() != 0) {
            return Fail(data + field.data.size(), field.type + " is not zero-terminated");
        }
        const std::size_t end = field.data.size() - 1;
        for (std::size_t i = 0; i < end; ++i) {
            if (field.data[i] == 0) {
                return Fail(data + i, field.type + " holds a zero byte inside its text, " +
                                          Number(end - i) + " byte(s) before its terminator");
            }
        }
        text.assign(reinterpret_cast<const char*>(field.data.data()), end);
        return true;
    }

    bool DecodeHeader(const Record& record, Header& header) {
        bool seenHedr = false;
        for (const Field& field : record.fields) {
            if (field.type == "HEDR") {
                if (field.data.size() != 12) {
                    return Fail(field.offset + 4,
                                "HEDR holds " + Number(field.data.size()) + " bytes, not 12");
                }
                std::uint32_t bits = LittleEndian32(field.data.data());
                std::memcpy(&header.version, &bits, sizeof bits);
                header.recordCount = LittleEndian32(field.data.data() + 4);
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
                std::string master;
                if (!Text(field, master)) {
                    return false;
                }
                header.masters.push_back(master);
            }
        }
        if (!seenHedr) {
            return Fail(record.offset, "the header record has no HEDR field");
        }
        header.light = (record.flags & kLight) != 0;
        return true;
    }

    // VMAD: version, object format, the scripts, then the quest's part, kept as it is.
    bool DecodeScripts(const Field& field, ScriptAttachment& attachment) {
        const unsigned char* p = field.data.data();
        std::size_t n = field.data.size();
        std::size_t base = field.offset + kFieldHeader;
        std::size_t at = 0;
        auto shortBy = [&](std::size_t need, const char* what) {
            return Fail(base + at, std::string("VMAD ends inside ") + what + " (" + Number(need) +
                                       " bytes needed, " + Number(n - at) + " left)");
        };
        if (n < 6) {
            return shortBy(6, "its version, object format and script count");
        }
        attachment.version = static_cast<std::int16_t>(LittleEndian16(p));
        attachment.objectFormat = static_cast<std::int16_t>(LittleEndian16(p + 2));
        std::uint16_t count = LittleEndian16(p + 4);
        at = 6;
        for (std::uint16_t i = 0; i < count; ++i) {
            if (n - at < 2) {
                return shortBy(2, "a script's name length");
            }
            std::size_t length = LittleEndian16(p + at);
            if (n - at - 2 < length) {
                return shortBy(2 + length, "a script's name");
            }
            AttachedScript script;
            script.name.assign(reinterpret_cast<const char*>(p + at + 2), length);
            at += 2 + length;
            if (n - at < 3) {
                return shortBy(3, "a script's status and property count");
            }
            script.status = p[at];
            script.propertyCount = LittleEndian16(p + at + 1);
            if (script.propertyCount != 0) {
                // Their layout depends on each property's type; the next script starts after them.
                return Fail(base + at + 1, "the script " + text::Quoted(script.name) + " has " +
                                               Number(script.propertyCount) +
                                               " properties, which are not read");
            }
            at += 3;
            attachment.scripts.push_back(std::move(script));
        }
        attachment.questPart.assign(p + at, p + n);
        return true;
    }

    bool DecodeQuest(const Record& record, Quest& quest) {
        quest.formId = record.formId;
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
                quest.flags = LittleEndian16(field.data.data());
                quest.priority = field.data[2];
                quest.type = LittleEndian32(field.data.data() + 8);
            } else if (field.type == "VMAD") {
                if (!DecodeScripts(field, quest.scripts)) {
                    return false;
                }
            }
        }
        return true;
    }

    bool ReadGroup(std::size_t at, Group& group, std::vector<Quest>& quests) {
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
        std::size_t end = at + group.size;
        std::size_t recordAt = at + kGroupHeader;
        while (recordAt < end) {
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
            if (record.type == "QUST") {
                Quest quest;
                if (!DecodeQuest(record, quest)) {
                    return false;
                }
                quests.push_back(std::move(quest));
            }
            recordAt += kRecordHeader + record.dataSize;
            group.records.push_back(std::move(record));
        }
        return true;
    }
};

} // namespace

bool Read(const unsigned char* bytes, std::size_t size, File& file, Damage& damage) {
    file = File{};
    Reader reader{bytes, size, damage};
    // A file cut short inside the type still names what is missing, further down.
    static const unsigned char kHeaderType[4] = {0x54, 0x45, 0x53, 0x34};
    std::size_t typeBytes = size < 4 ? size : 4;
    if (typeBytes > 0 && std::memcmp(bytes, kHeaderType, typeBytes) != 0) {
        return reader.Fail(0, "not a game plugin file: it does not begin with the header "
                              "record's type (54 45 53 34)");
    }
    if (!reader.ReadRecord(0, size, "the file", file.header) ||
        !reader.DecodeHeader(file.header, file.decoded)) {
        return false;
    }
    std::size_t at = kRecordHeader + file.header.dataSize;
    std::size_t counted = 0; // groups and records after the header record
    while (at < size) {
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
        at += group.size;
        counted += 1 + group.records.size();
        file.groups.push_back(std::move(group));
    }
    // HEDR counts every group and record after the header record: fewer of them is a file cut
    // short at a group's edge, which no size inside it shows. More is left to the game, which
    // reads the groups it finds.
    if (counted < file.decoded.recordCount) {
        return reader.Fail(file.decoded.recordCountOffset,
                           "HEDR announces " + Number(file.decoded.recordCount) +
                               " groups and records after the header record, and the file holds " +
                               Number(counted));
    }
    return true;
}

} // namespace companion::esp
