// Building and reading the buffer's co-save record.
#include "support/buffer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace norvale_test {

// Converts between the 18 floats of a Buffer and the bytes of a save record, copying bit patterns
// so that no value is rounded. Both SaveAndRead overloads make the host save first, then hand the
// resulting records to ReadBuffer, which checks their shape before it writes to the caller's
// slots.
substitute::Record DataRecord(const Buffer& slots) {
    std::vector<unsigned char> data(kBufferBytes);
    std::memcpy(data.data(), slots.data(), kBufferBytes);
    return substitute::Record{kDataType, kDataVersion, data};
}

namespace {

::testing::AssertionResult ReadBuffer(const std::vector<substitute::Record>& records,
                                      Buffer& slots) {
    // This check also makes records[0] below valid: an empty save fails here, as does a duplicate
    // record.
    if (records.size() != 1) {
        return ::testing::AssertionFailure()
               << "the save holds " << records.size()
               << " records, expected one DATA version 1 record of 72 bytes";
    }
    const substitute::Record& r = records[0];
    if (r.type != kDataType || r.version != kDataVersion || r.data.size() != kBufferBytes) {
        // Each << on an AssertionResult formats afresh, so std::hex would not hold: snprintf.
        char head[96];
        // The longest text is 82 characters with a 20-digit length, so 96 holds it.
        std::snprintf(head, sizeof head, "the save's record has type %08X version %u length %zu",
                      static_cast<unsigned>(r.type), static_cast<unsigned>(r.version),
                      r.data.size());
        return ::testing::AssertionFailure()
               << head << ", expected type 44415441 (DATA) version 1 length 72";
    }
    // The size check above guarantees the 72 bytes this copy reads.
    std::memcpy(slots.data(), r.data.data(), kBufferBytes);
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult SaveAndRead(substitute::Substitute& host, const std::string& file,
                                       Buffer& slots) {
    host.SaveGame(file);
    return ReadBuffer(host.SavedRecords(), slots);
}

::testing::AssertionResult SaveAndRead(substitute::Substitute& host, Buffer& slots) {
    return ReadBuffer(host.SaveRecords(), slots);
}

} // namespace norvale_test
