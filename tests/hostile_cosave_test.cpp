// Damaged co-saves: thousands of random record streams, each loaded into the plugin and checked
// against a small model of the record rules (which records are read, the log, the buffer).
#include "support/fixture.h"

#include <cstdio>
#include <fstream>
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

// What the load must do with one stream.
struct Expected {
    std::vector<std::string> log;
    std::vector<std::string> hostCalls; // GetNextRecordInfo and ReadRecordData, in order
    Image buffer;
};

// The record rules: a wrong type or version ends the load, a wrong length is skipped, a good
// record replaces the whole buffer. The host has reverted before, so the buffer starts empty.
Expected Model(const std::vector<Record>& stream) {
    Expected e{{"Serialization_Load begin"}, {}, Image(kBufferBytes, 0)};
    char line[128];
    bool stopped = false;
    for (const Record& r : stream) {
        e.hostCalls.push_back("GetNextRecordInfo");
        if (r.type != kDataType) {
            std::snprintf(line, sizeof line, "unhandled type %08X", r.type);
            e.log.push_back(line);
            stopped = true;
            break;
        }
        if (r.version != 1) {
            std::snprintf(line, sizeof line,
                          "version mismatch! read data version is %i, expected %i",
                          static_cast<int>(r.version), 1);
            e.log.push_back(line);
            stopped = true;
            break;
        }
        if (r.data.size() != kBufferBytes) {
            e.log.push_back("empty or invalid data");
            continue;
        }
        e.hostCalls.push_back("ReadRecordData");
        e.buffer = r.data;
        e.log.push_back("read data");
    }
    if (!stopped) {
        e.hostCalls.push_back("GetNextRecordInfo"); // the one that finds no record left
    }
    e.log.push_back("Serialization_Load end");
    return e;
}

// Bit patterns a damaged save is likely to hold where a float belongs.
constexpr u32 kNastyFloats[] = {
    0x7FC00000, 0xFFC00000, 0x7F800001, 0x7FBFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, // NaNs
    0x7F800000, 0xFF800000,                                                 // infinities
    0x80000000, 0x00000000, 0x00000001, 0x807FFFFF,                         // zeros, denormals
    0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0xBF800000,                         // FLT_MAX, 1.0
};

class StreamMaker {
  public:
    explicit StreamMaker(unsigned seed) : random_(seed) {}

    std::vector<Record> Next() {
        std::vector<Record> stream(Pick(6)); // 0 to 5 records
        for (Record& r : stream) {
            r.type = Type();
            r.version = Version();
            r.data = Bytes(Length());
        }
        return stream;
    }

  private:
    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(random_); }
    u32 Word() { return static_cast<u32>(random_()); }

    u32 Type() {
        switch (Pick(20)) {
        case 0:
            return Word();
        case 1:
            return 0x41544144; // "DATA" in the wrong byte order
        case 2:
            return kDataType ^ (1u << Pick(32)); // one bit off
        case 3:
            return 0;
        default:
            return kDataType;
        }
    }

    u32 Version() {
        switch (Pick(20)) {
        case 0:
            return Word();
        case 1:
            return 0;
        case 2:
            return 2;
        case 3:
            return 0xFFFFFFFF;
        case 4:
            return 0x80000001;
        default:
            return 1;
        }
    }

    std::size_t Length() {
        switch (Pick(10)) {
        case 0:
            return 71;
        case 1:
            return 73;
        case 2:
        case 3:
            return Pick(201);
        default:
            return kBufferBytes;
        }
    }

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

// The lines the plugin has added to its log since the last call: the log keeps growing for the
// whole process, so each stream reads only its own part.
class LogTail {
  public:
    std::vector<std::string> NewLines() {
        std::ifstream in("Norvale.log", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(read_));
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::size_t consumed = 0;
        std::vector<std::string> lines = substitute::SplitLogLines(bytes, &consumed);
        read_ += consumed; // an unterminated tail is read again next time
        return lines;
    }

  private:
    std::size_t read_ = 0;
};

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
    LogTail log;
    log.NewLines();
    StreamMaker maker(GetParam());
    for (int n = 0; n < kStreamsPerSeed; ++n) {
        const std::vector<Record> stream = maker.Next();
        const Expected expected = Model(stream);
        SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", stream " + std::to_string(n) + ": " +
                     Describe(stream));

        host.ClearCalls();
        host.LoadRecords(stream);
        EXPECT_EQ(log.NewLines(), expected.log);
        EXPECT_EQ(RecordCalls(host.Calls()), expected.hostCalls);
        for (const Call& read : host.Calls("ReadRecordData")) {
            EXPECT_EQ(read.args.at(1), kBufferBytes) << "a read of another length than 72 bytes";
        }

        host.SaveGame("stream.sav");
        const std::vector<Record> saved = host.SavedRecords();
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
