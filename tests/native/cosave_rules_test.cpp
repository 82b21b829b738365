// The co-save load loop's verdict on one record, and what a read of it that came back whole or
// short does, each with the line the log shows.
#include "floats.h"
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace norvale_rules_test {
namespace {

using norvale::rules::DecideRead;
using norvale::rules::DecideRecord;
using norvale::rules::ReadOutcome;
using norvale::rules::RecordDecision;
using norvale::rules::RecordStep;

// Just headers with this type get as far as the version and length checks, so a row or drawn
// header meant to test those has to carry it.
constexpr std::uint32_t kData = 0x44415441; // "DATA"

// Turns a step into a word so that a failed comparison prints "read" against "skip". A value that
// is none of the three enumerators drops out of the switch to "?", which matches no expected step.
const char* StepName(RecordStep step) {
    switch (step) {
    case RecordStep::Read:
        return "read";
    case RecordStep::Skip:
        return "skip";
    case RecordStep::Stop:
        return "stop";
    }
    return "?";
}

// The type, version and length are passed to DecideRecord in that order; step and line are what
// must come back. An empty line means that this verdict logs nothing.
struct RecordCase {
    const char* name;
    std::uint32_t type;
    std::uint32_t version;
    std::uint32_t length;
    RecordStep step;
    const char* line;
};

// Several rows are wrong in more than one field to pin the order of the checks: type 4E72766C with
// version 2 and length 0 fails all three, yet must give the type's line. The version is printed as
// a signed 32-bit number, so 0x80000000 reads -2147483648, while the type is printed as eight
// upper-case hex digits.
const RecordCase kRecordCases[] = {
    {"the record as written is read", kData, 1, 72, RecordStep::Read, ""},
    {"an empty record is skipped", kData, 1, 0, RecordStep::Skip, "empty or invalid data"},
    {"a record one byte short is skipped", kData, 1, 71, RecordStep::Skip, "empty or invalid data"},
    {"a record one byte long is skipped", kData, 1, 73, RecordStep::Skip, "empty or invalid data"},
    {"a record of the largest length is skipped", kData, 1, 0xFFFFFFFF, RecordStep::Skip,
     "empty or invalid data"},
    {"version 2 stops", kData, 2, 72, RecordStep::Stop,
     "version mismatch! read data version is 2, expected 1"},
    {"version 0 stops", kData, 0, 72, RecordStep::Stop,
     "version mismatch! read data version is 0, expected 1"},
    {"a version of all ones is printed signed", kData, 0xFFFFFFFF, 72, RecordStep::Stop,
     "version mismatch! read data version is -1, expected 1"},
    {"the most negative version", kData, 0x80000000, 0, RecordStep::Stop,
     "version mismatch! read data version is -2147483648, expected 1"},
    {"another type stops", 0x12345678, 1, 72, RecordStep::Stop, "unhandled type 12345678"},
    {"type 0 is printed with its zeros", 0, 1, 72, RecordStep::Stop, "unhandled type 00000000"},
    {"a type is printed in upper case", 0xABCDEF01, 1, 72, RecordStep::Stop,
     "unhandled type ABCDEF01"},
    {"\"data\" in lower case is another type", 0x64617461, 1, 72, RecordStep::Stop,
     "unhandled type 64617461"},
    {"the type is judged before the version", 0x4E72766C, 2, 0, RecordStep::Stop,
     "unhandled type 4E72766C"},
    {"the version is judged before the length", kData, 3, 5, RecordStep::Stop,
     "version mismatch! read data version is 3, expected 1"},
};

// The checks are non-fatal, so one wrong row does not hide the rows after it, and the trace adds
// the row's name to its failures.
TEST(CosaveRecord, each_record_of_the_table_is_read_skipped_or_stops_at) {
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.name);
        const RecordDecision decision = DecideRecord(c.type, c.version, c.length);
        EXPECT_STREQ(StepName(decision.step), StepName(c.step));
        EXPECT_STREQ(decision.line.text, c.line);
    }
}

// The 73-byte case shows that the count must equal 72, not merely reach it; 71 pins the other
// side.
TEST(CosaveRecord, only_a_read_of_all_72_bytes_replaces_the_buffer) {
    const struct {
        std::uint32_t bytesRead;
        bool replaces;
        const char* line;
    } kCases[] = {
        {72, true, "read data"},
        {0, false, "empty or invalid data"},
        {1, false, "empty or invalid data"},
        {36, false, "empty or invalid data"},
        {71, false, "empty or invalid data"},
        {73, false, "empty or invalid data"},
    };
    for (const auto& c : kCases) {
        const ReadOutcome outcome = DecideRead(c.bytesRead);
        EXPECT_EQ(outcome.replacesBuffer, c.replaces) << c.bytesRead << " bytes read";
        EXPECT_STREQ(outcome.line.text, c.line) << c.bytesRead << " bytes read";
    }
}

// Headers of any kind, the plugin's own values drawn often: the verdict depends on each field
// as the loop's order says, and each line names exactly what it was given.
TEST(CosaveRecord, millions_of_hostile_headers_get_the_verdict_and_line_of_their_fields) {
    // An offset of its own keeps this sequence apart from those of the other randomised tests. The
    // number of words taken per case varies with the coins, so adding or moving a draw changes all
    // later cases.
    HostileFloats draw(kSeed + 7);
    Failures failures;
    const std::string kVersionLine = "version mismatch! read data version is ";
    for (int i = 0; i < 2000000; ++i) {
        // The right value is favoured in each field, so about one header in eight is right in all
        // three, some 250,000 of the 2,000,000. Evenly drawn words would almost never get past the
        // type.
        const std::uint32_t type = draw.Coin() ? kData : draw.Word();
        const std::uint32_t version = draw.Coin()            ? 1
                                      : draw.Word() % 4 == 0 ? draw.Word() % 4
                                                             : draw.Word();
        // Half of the remaining lengths fall in 0 to 143, close to 72 on both sides; the others
        // are arbitrary words.
        const std::uint32_t length = draw.Coin()            ? 72
                                     : draw.Word() % 2 == 0 ? draw.Word() % 144
                                                            : draw.Word();
        const RecordDecision decision = DecideRecord(type, version, length);
        const std::string line = decision.line.text;
        bool right = false;
        // The branches follow the order of precedence: the first field that is wrong decides the
        // verdict, whatever the later ones hold.
        if (type != kData) {
            char* end = nullptr;
            // The prefix is 15 characters and the type 8 digits, 23 in all. A line of another
            // shape leaves end null, so it fails below even for type 0, where the fallback value 0
            // would match.
            const unsigned long printed = line.size() == 23 && line.rfind("unhandled type ", 0) == 0
                                              ? std::strtoul(line.c_str() + 15, &end, 16)
                                              : 0;
            // Parsing must stop exactly at the end of the line, so a character that is no hex
            // digit fails. The search for lower-case digits starts at 15 because the prefix itself
            // contains such letters.
            right = decision.step == RecordStep::Stop && end == line.c_str() + 23 &&
                    printed == type && line.find_first_of("abcdef", 15) == std::string::npos;
        } else if (version != 1) {
            const std::string expected =
                kVersionLine + std::to_string(static_cast<std::int32_t>(version)) + ", expected 1";
            right = decision.step == RecordStep::Stop && line == expected;
        } else if (length != 72) {
            right = decision.step == RecordStep::Skip && line == "empty or invalid data";
        } else {
            // A header that is accepted logs nothing here; "read data" comes from DecideRead, once
            // the bytes have been counted.
            right = decision.step == RecordStep::Read && line.empty();
        }
        // Report counts as it is called, so it must stay behind the test for failure; put first,
        // it would count correct headers too.
        if (!right && failures.Report()) {
            ADD_FAILURE() << "type " << type << ", version " << version << ", length " << length
                          << " gave " << StepName(decision.step) << " \"" << line << '"';
        }
        // Drawn independently of the header. Half the counts lie in 0 to 79, which gives about
        // 12,500 whole reads of 72 bytes among the two million.
        const std::uint32_t bytesRead = draw.Coin() ? draw.Word() % 80 : draw.Word();
        const ReadOutcome outcome = DecideRead(bytesRead);
        const std::string readLine = outcome.line.text;
        const bool whole = bytesRead == 72;
        if ((outcome.replacesBuffer != whole ||
             readLine != (whole ? "read data" : "empty or invalid data")) &&
            failures.Report()) {
            ADD_FAILURE() << bytesRead << " bytes read gave replaces " << outcome.replacesBuffer
                          << " \"" << readLine << '"';
        }
    }
    // The header and the read can each add a failure in one pass, so this counts failures, not
    // headers. It also includes those past the fifth, which were not printed.
    EXPECT_EQ(failures.Count(), 0) << "failures among 2000000 hostile headers";
}

} // namespace
} // namespace norvale_rules_test
