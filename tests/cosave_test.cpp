// The experience buffer's record in the co-save: what a save writes, what a load accepts or
// refuses, the revert, and a buffer carried from one run of the game to the next.
#include "support/child.h"
#include "support/fixture.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using norvale::u32;
using norvale::u64;
using norvale_test::Bits;
using norvale_test::FromBits;
using norvale_test::kBufferBytes;
using norvale_test::kDataType;
using norvale_test::kSlots;
using norvale_test::Show;
using substitute::Record;

// The buffer's 72-byte image as the bits of its 18 floats: records of other versions and types
// are built from it too, and a NaN's payload is compared as it is.
using Image = std::array<std::uint32_t, kSlots>;

// Copies the 32-bit words as they lie in memory, so the result is what a float array with the same
// bits would give. The copy relies on kSlots words filling kBufferBytes exactly: 18 times 4 is 72.
std::vector<unsigned char> Bytes(const Image& image) {
    std::vector<unsigned char> bytes(kBufferBytes);
    std::memcpy(bytes.data(), image.data(), kBufferBytes);
    return bytes;
}

// The image starts uninitialised and the loop sets each slot. Values with no exact binary form,
// such as 0.1f, are kept as the bits of the nearest float, so later comparisons need no tolerance.
Image FloatImage(const std::array<float, kSlots>& values) {
    Image image;
    for (std::size_t k = 0; k < kSlots; ++k) {
        image[k] = Bits(values[k]);
    }
    return image;
}

// A record with the expected type, version 1 and the full 72 bytes, the combination that the load
// tests expect to be logged as "read data".
Record Good(const Image& image) {
    return Record{kDataType, 1, Bytes(image)};
}

// The parentheses pick the count-and-value constructor; braces would ask for a list of two
// elements instead.
std::vector<unsigned char> Filled(std::size_t size, unsigned char byte) {
    return std::vector<unsigned char>(size, byte);
}

// All bits clear, which is +0.0 in each slot. A slot holding -0.0 has its sign bit set and would
// not match.
const Image kZero{};
// Eighteen different non-zero values, so a slot that is shifted, swapped or left out changes the
// image.
const Image kFirst = FloatImage({1.5f, 3.0f, 4.5f, 6.0f, 7.5f, 9.0f, 10.5f, 12.0f, 13.5f, 15.0f,
                                 16.5f, 18.0f, 19.5f, 21.0f, 22.5f, 24.0f, 25.5f, 27.0f});
// Differs from kFirst in each slot and has zeros where kFirst has none. A load that added to the
// buffer instead of replacing it would show: slot 0 would become 1.25, not -0.25.
const Image kSecond = FloatImage({-0.25f, 0.125f, 100.0f, 0.1f, 2.0f, 0.0f, 0.0f, 0.0f, 5.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e-3f});
// Quiet and signalling NaNs of both signs with payloads, infinities, -0.0, a subnormal and
// negatives: none may be altered on the way in or out.
const Image kOdd{0x7FC00001u, 0x7F800001u, 0xFFC12345u, 0xFF812345u, 0x80000000u,     0xFF800000u,
                 0x7F800000u, 0x00000001u, 0x80000001u, Bits(-3.5f), Bits(-1e30f),    Bits(-0.1f),
                 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00800000u, 0x807FFFFFu, Bits(-65504.0f), 0xC0490FDBu};

// Saves into `file` and checks the buffer that went into it, bit for bit; a failure also when
// the save is not exactly one DATA v1 record of 72 bytes.
::testing::AssertionResult SavedImageIs(substitute::Substitute& host, const std::string& file,
                                        const Image& expected) {
    norvale_test::Buffer slots;
    ::testing::AssertionResult result = norvale_test::SaveAndRead(host, file, slots);
    // The slots are looked at only once the save has been read back successfully; otherwise the
    // helper's own failure text is passed on.
    if (!result) {
        return result;
    }
    Image actual;
    std::memcpy(actual.data(), slots.data(), kBufferBytes);
    bool same = true;
    for (std::size_t k = 0; k < kSlots; ++k) {
        // Compared as integers because a float comparison would call a NaN different from itself
        // and -0.0 equal to 0.0.
        if (actual[k] != expected[k]) {
            // Only the first mismatch swaps the success for a fresh failure. Doing so again would
            // drop the text gathered so far, and the report is meant to list each differing slot.
            if (same) {
                result = ::testing::AssertionFailure();
                same = false;
            }
            // Show, not std::hex: each << on an AssertionResult formats afresh.
            result << "slot " << k << ": expected " << Show(FromBits(expected[k])) << ", got "
                   << Show(FromBits(actual[k])) << "\n";
        }
    }
    return result;
}

class CoSaveTest : public norvale_test::PluginTest {
  protected:
    // Saves into a file of the test's folder and checks the buffer that went into it.
    ::testing::AssertionResult BufferIs(const Image& expected, const char* file = "probe.sav") {
        // This performs a real save, so it adds log lines and recorded calls. Tests that check the
        // log of an earlier step must do so before calling this.
        return SavedImageIs(host, file, expected);
    }
};

TEST_F(CoSaveTest, a_load_reads_each_stream_of_records_as_the_record_rules_say) {
    struct Row {
        const char* name;
        std::vector<Record> records;
        std::vector<std::string> log; // between the begin and end lines
        Image after;
    };
    // A complete image plus one byte, 73 in all: a loader that only asked for at least 72 bytes
    // would take it.
    std::vector<unsigned char> longer = Bytes(kSecond);
    longer.push_back(0x7E);
    // The rows separate two kinds of refusal. A record of the wrong size is passed over and
    // reading goes on, so the good record behind it is loaded. A wrong version or type ends the
    // reading: the good record behind it is neither logged nor loaded, while anything read earlier
    // stays in the buffer.
    const Row rows[] = {
        {"no record", {}, {}, kZero},
        {"one good record", {Good(kFirst)}, {"read data"}, kFirst},
        {"two good records, the second wins",
         {Good(kFirst), Good(kSecond)},
         {"read data", "read data"},
         kSecond},
        {"0, 71 and 73 bytes, then a good record",
         {Record{kDataType, 1, {}}, Record{kDataType, 1, Filled(71, 0x5A)},
          Record{kDataType, 1, longer}, Good(kFirst)},
         {"empty or invalid data", "empty or invalid data", "empty or invalid data", "read data"},
         kFirst},
        {"version 2, then a good record",
         {Record{kDataType, 2, Bytes(kSecond)}, Good(kFirst)},
         {"version mismatch! read data version is 2, expected 1"},
         kZero},
        {"version 0xFFFFFFFF is printed signed",
         {Record{kDataType, 0xFFFFFFFFu, Bytes(kSecond)}, Good(kFirst)},
         {"version mismatch! read data version is -1, expected 1"},
         kZero},
        {"another type, then a good record",
         {Record{0x41424344u, 1, Bytes(kSecond)}, Good(kFirst)},
         {"unhandled type 41424344"},
         kZero},
        {"a type with leading zero digits",
         {Record{0x0000ABCDu, 1, Bytes(kSecond)}, Good(kFirst)},
         {"unhandled type 0000ABCD"},
         kZero},
        {"a good record after a good one and before another type",
         {Good(kSecond), Record{0x41424344u, 1, Bytes(kFirst)}, Good(kFirst)},
         {"read data", "unhandled type 41424344"},
         kSecond},
        {"NaNs, infinities and negatives, bit for bit", {Good(kOdd)}, {"read data"}, kOdd},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fatal failure inside a helper only returns from that helper; the macro makes it end
        // the test. Starting anew for each row keeps a buffer loaded by one row from deciding the
        // next.
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        const std::size_t linesBefore = LogLines().size();

        host.LoadRecords(row.records);

        std::vector<std::string> expected{"Serialization_Load begin"};
        expected.insert(expected.end(), row.log.begin(), row.log.end());
        expected.push_back("Serialization_Load end");
        // Checked before BufferIs, whose save would add its own begin and end lines.
        EXPECT_EQ(LogLinesSince(linesBefore), expected);
        EXPECT_TRUE(BufferIs(row.after));
    }
}

TEST_F(CoSaveTest, a_save_with_every_slot_zero_still_writes_72_zero_bytes) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const std::size_t linesBefore = LogLines().size();
    // Drops the calls recorded during start-up, so the counts below cover this one save.
    host.ClearCalls();

    // This check is also the save under test; the calls and log lines examined below come from it.
    EXPECT_TRUE(BufferIs(kZero));

    const std::vector<substitute::Call> opened = host.Calls("OpenRecord");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args, (std::vector<u64>{kDataType, 1}));
    const std::vector<substitute::Call> written = host.Calls("WriteRecordData");
    // Must be fatal, since the next line indexes the first element.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].args[1], kBufferBytes);
    EXPECT_EQ(LogLinesSince(linesBefore),
              (std::vector<std::string>{"Serialization_Save begin", "Serialization_Save end"}));
}

TEST_F(CoSaveTest, a_refused_record_is_said_in_the_log_and_nothing_is_written) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    // Gives the buffer something to lose, so that the last check can tell a kept buffer from an
    // emptied one.
    host.LoadRecords({Good(kFirst)});
    host.SetOpenRecordResult(false);
    const std::size_t linesBefore = LogLines().size();
    host.ClearCalls();

    // Saved directly, because BufferIs reports a failure when the file does not hold exactly one
    // record.
    host.SaveGame("refused.sav");

    EXPECT_EQ(host.Calls("OpenRecord").size(), 1u);
    EXPECT_TRUE(host.Calls("WriteRecordData").empty());
    EXPECT_TRUE(host.SavedRecords().empty());
    EXPECT_EQ(LogLinesSince(linesBefore),
              (std::vector<std::string>{
                  "Serialization_Save begin",
                  "couldn't open the co-save record, held-back experience not saved",
                  "Serialization_Save end"}));
    // The buffer itself is untouched: the next save that may open its record carries it.
    host.SetOpenRecordResult(true);
    EXPECT_TRUE(BufferIs(kFirst));
}

TEST_F(CoSaveTest, the_revert_empties_the_buffer_without_a_log_line) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.LoadRecords({Good(kOdd)});
    // Proves the buffer is filled before the revert; without it the final zero check could pass on
    // a load that did nothing. Its save writes log lines, so the count is taken afterwards.
    ASSERT_TRUE(BufferIs(kOdd));
    const std::size_t linesBefore = LogLines().size();

    host.Revert();

    EXPECT_TRUE(LogLinesSince(linesBefore).empty());
    EXPECT_TRUE(BufferIs(kZero));
}

TEST_F(CoSaveTest, a_record_is_loaded_whether_or_not_the_interception_is_installed) {
    struct Row {
        const char* name;
        std::vector<std::string> plugins;
        bool installed;
    };
    const Row rows[] = {
        {"Norvale.esp loaded", {"Norvale.esp"}, true},
        {"Norvale.esp not loaded", {"Other.esp"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartPlaying(row.plugins));
        // The interception counts as installed when the skill entry in use is no longer the game's
        // own.
        const bool installed = AdvanceSkillEntry() != GameAdvanceSkillEntry();
        // Confirms that the plugin list really produced the case the row is named for before the
        // load is tried.
        ASSERT_EQ(installed, row.installed);

        host.LoadRecords({Good(kSecond)});

        EXPECT_TRUE(BufferIs(kSecond));
    }
}

TEST_F(CoSaveTest, a_restarted_plugin_starts_empty_and_a_load_brings_the_buffer_back) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    host.LoadRecords({Good(kOdd)});
    host.SaveGame("game.sav");

    ASSERT_TRUE(host.Restart()) << host.LastError();
    // Goes into its own file, leaving game.sav as it was for the load below.
    EXPECT_TRUE(BufferIs(kZero, "empty.sav"));
    const std::size_t linesBefore = LogLines().size();
    host.LoadGame("game.sav");

    EXPECT_EQ(LogLinesSince(linesBefore),
              (std::vector<std::string>{"Serialization_Load begin", "read data",
                                        "Serialization_Load end"}));
    EXPECT_TRUE(BufferIs(kOdd, "again.sav"));
}

// ---- one run of the game saves, a later run (a fresh process) loads

struct Gain {
    // Runs from 6 to 23 in these tests, one index for each of the 18 slots.
    u32 skillIndex;
    float points;
};
// With the whole gain held back each slot is the sum of its gains, exactly.
constexpr Gain kChildGains[] = {{6, 3.5f}, {6, 0.25f}, {15, -1.5f}, {23, 0.1f}, {11, 1e-5f}};
// A skill's slot is its index minus 6, so skill 15 lands in slot 9 and skill 23 in slot 17. Skill
// 6 gains twice, 3.5 + 0.25 = 3.75, which a float holds exactly; the other skills gain once and
// slots without a gain stay zero.
Image ChildImage() {
    std::array<float, kSlots> slots{};
    slots[0] = 3.75f;
    slots[15 - 6] = -1.5f;
    slots[23 - 6] = 0.1f;
    slots[11 - 6] = 1e-5f;
    return FloatImage(slots);
}

// The first run, in the folder it is started in; args: the file it saves into.
NORVALE_CHILD(first_run_gains_and_saves) {
    // Exit code 2 means wrong arguments, 1 a failed start or check, 0 success. The parent accepts
    // only 0 and shows the printed text otherwise.
    if (args.size() != 1) {
        std::printf("expected the file to save into\n");
        return 2;
    }
    // Written before the game is made ready, because the sums in ChildImage hold only with the
    // whole gain held back.
    norvale_test::WriteIni("[General]\nfPercentRequiresSleep=1.0\n");
    substitute::Substitute host;
    std::string why;
    if (!norvale_test::ReadyToPlay(host, {"Norvale.esp"}, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    for (const Gain& g : kChildGains) {
        host.GainSkill(host.Player(), g.skillIndex, g.points);
    }
    // Writes the file the parent will load and checks it here too, so a bad save is reported by
    // the run that made it rather than as a load failure later.
    const ::testing::AssertionResult saved = SavedImageIs(host, args[0], ChildImage());
    if (!saved) {
        std::printf("%s\n", saved.message());
        return 1;
    }
    return 0;
}

using CoSaveAcrossProcessesTest = CoSaveTest;

TEST_F(CoSaveAcrossProcessesTest, a_save_written_by_one_process_is_loaded_by_a_fresh_one) {
    // Lies beside the child's working folder, not in it; both runs are given this same path.
    const std::string saveFile = Directory() + "\\first-run.sav";
    const std::string folder = Directory() + "\\first-run";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    norvale_test::ChildProcess child;
    std::string why;
    ASSERT_TRUE(child.Start(first_run_gains_and_saves, {saveFile}, folder,
                            Directory() + "\\first-run.out", &why))
        << why;
    const bool ended = child.Wait(120000);
    // A child that is still running is ended before any assertion, since a failing ASSERT leaves
    // the test at once and would leave the process behind.
    if (!ended) {
        child.End(1);
    }
    const std::string childOutput = child.Output();
    ASSERT_TRUE(ended) << "the first run did not end\n" << childOutput;
    ASSERT_EQ(child.ExitCode(), 0u) << childOutput;
    // Exit code 0 alone is not enough: this also asks that the child's body came to its return.
    ASSERT_TRUE(child.Returned()) << "the first run did not run to its end\n" << childOutput;

    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    // Without this, the final check could not show that the values came from the file.
    EXPECT_TRUE(BufferIs(kZero, "before.sav")) << "a fresh process starts with an empty buffer";
    const std::size_t linesBefore = LogLines().size();
    host.LoadGame(saveFile);

    EXPECT_EQ(LogLinesSince(linesBefore),
              (std::vector<std::string>{"Serialization_Load begin", "read data",
                                        "Serialization_Load end"}));
    // The expected image is computed again in this process, so the only thing carried over from
    // the child is the save file.
    EXPECT_TRUE(BufferIs(ChildImage(), "after.sav"));
}

} // namespace
