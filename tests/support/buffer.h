// The experience buffer as a save holds it: one record of type "DATA", version 1, whose 72
// bytes are the single floats of the 18 slots, skill indices 6 to 23 in order.
#pragma once

#include "substitute/host/substitute.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

namespace norvale_test {

constexpr norvale::u32 kDataType = 0x44415441; // "DATA"
constexpr norvale::u32 kDataVersion = 1;
constexpr norvale::u32 kFirstSkill = 6;
constexpr norvale::u32 kSlots = 18;
constexpr std::size_t kBufferBytes = kSlots * sizeof(float);
static_assert(kBufferBytes == 72);

// The slots, indexed by skill index - 6.
using Buffer = std::array<float, kSlots>;

// The record a save of `slots` holds.
substitute::Record DataRecord(const Buffer& slots);

// Saves into `file` and reads the buffer back from what the save wrote; fails, saying what the
// save held instead, unless that is exactly one "DATA" version-1 record of 72 bytes. `slots` is
// written only on success. It reports nothing by itself, so it may run on any thread and while
// standard output is captured.
::testing::AssertionResult SaveAndRead(substitute::Substitute& host, const std::string& file,
                                       Buffer& slots);
// The same with the save made in memory and no file written: for the checks of the buffer, which
// run per case; the file costs a round trip to the Wine server at each create, write and close.
::testing::AssertionResult SaveAndRead(substitute::Substitute& host, Buffer& slots);

} // namespace norvale_test
