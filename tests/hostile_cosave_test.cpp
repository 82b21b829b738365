// Damaged co-saves: thousands of random record streams, each a run of record kinds whose log line
// and effect are written out, loaded into the plugin: which records are read, the log, and the
// buffer bit for bit.
#include "support/fixture.h"
#include "support/log_tail.h"

#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace norvale_test {
namespace {

using norvale::u32;
using substitute::Call;
using substitute::Record;

constexpr int kStreamsPerSeed = 5000;

using Image = std::vector<unsigned char>;

// The kinds of record a damaged save may hold, each with the line its load writes, written out.
// A stream is a random run of them; what the load must do follows from its rows alone.
enum class Then { Replaces, Skips, Stops };

struct Kind {
    const char* name;
    u32 type;
    u32 version;
    int length; // -1: any length but 72
    const char* line;
    Then then;
};

const Kind kKinds[] = {
    {"good", kDataType, 1, 72, "read data", Then::Replaces},
    {"good again", kDataType, 1, 72, "read data", Then::Replaces},
    {"good once more", kDataType, 1, 72, "read data", Then::Replaces},
    {"71 bytes", kDataType, 1, 71, "empty or invalid data", Then::Skips},
    {"73 bytes", kDataType, 1, 73, "empty or invalid data", Then::Skips},
    {"no bytes", kDataType, 1, 0, "empty or invalid data", Then::Skips},
    {"another length", kDataType, 1, -1, "empty or invalid data", Then::Skips},
    {"version 0", kDataType, 0, 72, "version mismatch! read data version is 0, expected 1",
     Then::Stops},
    {"version 2", kDataType, 2, 72, "version mismatch! read data version is 2, expected 1",
     Then::Stops},
    {"version 2, 71 bytes", kDataType, 2, 71,
     "version mismatch! read data version is 2, expected 1", Then::Stops},
    {"version 0xFFFFFFFF", kDataType, 0xFFFFFFFF, 72,
     "version mismatch! read data version is -1, expected 1", Then::Stops},
    {"version 0x80000001", kDataType, 0x80000001, 72,
     "version mismatch! read data version is -2147483647, expected 1", Then::Stops},
    {"type 0", 0, 1, 72, "unhandled type 00000000", Then::Stops},
    {"DATA byte-swapped", 0x41544144, 1, 72, "unhandled type 41544144", Then::Stops},
    {"DATA one bit off", 0x44415441 ^ 0x80000000, 1, 72, "unhandled type C4415441", Then::Stops},
    {"DATA low bit off", 0x44415440, 2, 10, "unhandled type 44415440", Then::Stops},
    {"type 0xFFFFFFFF", 0xFFFFFFFF, 1, 0, "unhandled type FFFFFFFF", Then::Stops},
    {"type ab", 0x000000AB, 7, 72, "unhandled type 000000AB", Then::Stops},
};

// Bit patterns a damaged save is likely to hold where a float belongs.
constexpr u32 kNastyFloats[] = {
    0x7FC00000, 0xFFC00000, 0x7F800001, 0x7FBFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, // NaNs
    0x7F800000, 0xFF800000,                                                 // infinities
    0x80000000, 0x00000000, 0x00000001, 0x807FFFFF,                         // zeros, denormals
    0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0xBF800000,                         // FLT_MAX, 1.0
};

// A stream and what its load must do. The host has reverted before, so the buffer starts empty.
struct Stream {
    std::vector<Record> records;
    std::vector<std::string> log;
    std::vector<std::string> hostCalls; // GetNextRecordInfo and ReadRecordData, in order
    Image buffer;
};

class StreamMaker {
  public:
    explicit StreamMaker(unsigned seed) : random_(seed) {}

    Stream Next() {
        Stream s{{}, {"Serialization_Load begin"}, {}, Image(kBufferBytes, 0)};
        const u32 count = Pick(6); // 0 to 5 records
        bool stopped = false;
        for (u32 n = 0; n < count; ++n) {
            // Mostly readable kinds, so that streams often reach their later records.
            const Kind& kind = kKinds[Pick(3) != 0 ? Pick(7) : Pick(std::size(kKinds))];
            std::size_t length = static_cast<std::size_t>(kind.length);
            if (kind.length < 0) {
                length = Pick(201);
                length += length == kBufferBytes ? 1 : 0;
            }
            s.records.push_back(Record{kind.type, kind.version, Bytes(length)});
            if (stopped) {
                continue; // never looked at
            }
            s.hostCalls.push_back("GetNextRecordInfo");
            if (kind.then == Then::Replaces) {
                s.hostCalls.push_back("ReadRecordData");
                s.buffer = s.records.back().data;
            }
            s.log.push_back(kind.line);
            stopped = kind.then == Then::Stops;
        }
        if (!stopped) {
            s.hostCalls.push_back("GetNextRecordInfo"); // the one that finds no record left
        }
        s.log.push_back("Serialization_Load end");
        return s;
    }

  private:
    u32 Pick(std::size_t n) {
        return std::uniform_int_distribution<u32>(0, static_cast<u32>(n) - 1)(random_);
    }
    u32 Word() { return static_cast<u32>(random_()); }

    Image Bytes(std::size_t length) {
        Image bytes(length);
        for (std::size_t at = 0; at < length; at += 4) {
            u32 word = Pick(3) == 0 ? kNastyFloats[Pick(std::size(kNastyFloats))] : Word();
            for (std::size_t b = 0; b < 4 && at + b < length; ++b) {
                bytes[at + b] = static_cast<unsigned char>(word >> (8 * b));
            }
        }
        return bytes;
    }

    std::mt19937 random_;
};

std::string Describe(const std::vector<Record>& stream) {
    std::ostringstream out;
    out << stream.size() << " records";
    for (const Record& r : stream) {
        char head[64];
        std::snprintf(head, sizeof head, "\n  type %08X version %u length %zu:", r.type, r.version,
                      r.data.size());
        out << head;
        for (unsigned char b : r.data) {
            out << ' ' << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
        }
    }
    return out.str();
}

std::vector<std::string> RecordCalls(const std::vector<Call>& calls) {
    std::vector<std::string> names;
    for (const Call& c : calls) {
        if (c.what == "GetNextRecordInfo" || c.what == "ReadRecordData") {
            names.push_back(c.what);
        }
    }
    return names;
}

class HostileCosaveTest : public PluginTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(HostileCosaveTest, every_damaged_stream_loads_exactly_as_the_record_rules_say) {
    StartPlugin();
    // The log grows for the whole process: the tail gives each stream only its own lines.
    LogTail log;
    log.NewLines();
    StreamMaker maker(GetParam());
    for (int n = 0; n < kStreamsPerSeed; ++n) {
        const Stream expected = maker.Next();
        SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", stream " + std::to_string(n) + ": " +
                     Describe(expected.records));

        host.ClearCalls();
        host.LoadRecords(expected.records);
        EXPECT_EQ(log.NewLines(), expected.log);
        EXPECT_EQ(RecordCalls(host.Calls()), expected.hostCalls);
        for (const Call& read : host.Calls("ReadRecordData")) {
            EXPECT_EQ(read.args.at(1), kBufferBytes) << "a read of another length than 72 bytes";
        }

        const std::vector<Record> saved = host.SaveRecords();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].type, kDataType);
        EXPECT_EQ(saved[0].version, 1u);
        EXPECT_EQ(saved[0].data, expected.buffer) << "the buffer after the load, bit for bit";
        EXPECT_EQ(log.NewLines(),
                  (std::vector<std::string>{"Serialization_Save begin", "Serialization_Save end"}));
        if (HasFailure()) {
            return; // the first bad stream tells the story; the rest would repeat it
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileCosaveTest, ::testing::Values(1u, 2u, 3u, 20240611u),
                         SeedName);

} // namespace
} // namespace norvale_test
