// The co-save load loop's verdict on one record, and on the bytes a read of it returned.
#include "rules/rules.h"

#include <cstdio>

namespace norvale::rules {
namespace {

// Every line fits: the longest, with the most negative version, takes 63 of the 72 bytes.
LoadLine Line(const char* text) {
    LoadLine line{};
    (void)std::snprintf(line.text, sizeof line.text, "%s", text);
    return line;
}

constexpr const char* kInvalid = "empty or invalid data";

} // namespace

RecordDecision DecideRecord(std::uint32_t type, std::uint32_t version, std::uint32_t length) {
    RecordDecision decision{RecordStep::Stop, LoadLine{}};
    if (type != kRecordType) {
        (void)std::snprintf(decision.line.text, sizeof decision.line.text, "unhandled type %08X",
                            static_cast<unsigned>(type));
        return decision;
    }
    if (version != kRecordVersion) {
        // The version read is printed as a signed decimal number.
        (void)std::snprintf(decision.line.text, sizeof decision.line.text,
                            "version mismatch! read data version is %i, expected %i",
                            static_cast<int>(version), static_cast<int>(kRecordVersion));
        return decision;
    }
    if (length != kRecordLength) {
        return RecordDecision{RecordStep::Skip, Line(kInvalid)};
    }
    return RecordDecision{RecordStep::Read, LoadLine{}};
}

ReadOutcome DecideRead(std::uint32_t bytesRead) {
    // Bytes past a short read would be zeros, not the slots that were saved.
    if (bytesRead != kRecordLength) {
        return ReadOutcome{false, Line(kInvalid)};
    }
    return ReadOutcome{true, Line("read data")};
}

} // namespace norvale::rules
