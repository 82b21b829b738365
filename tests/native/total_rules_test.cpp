// The held-back experience of the 18 slots as one number: the total a script is told, and the
// sum the inspector prints.
#include "floats.h"
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <utility>

namespace norvale_rules_test {
namespace {

using norvale::rules::HeldBackTotal;
using norvale::rules::OwedSlots;
using norvale::rules::SumOfSlots;

using Slots = std::array<float, 18>;

// A buffer of zeros but for the given (slot, value) pairs.
Slots With(std::initializer_list<std::pair<int, float>> set) {
    Slots slots{};
    for (const auto& [slot, value] : set) {
        slots[static_cast<std::size_t>(slot)] = value;
    }
    return slots;
}

Slots All(float value) {
    Slots slots{};
    slots.fill(value);
    return slots;
}

struct TotalCase {
    const char* name;
    Slots slots;
    float total;     // what a script is told
    double withOwed; // the sum in double, owed slots added
    double payable;  // the sum in double, owed slots left out (the inspector's)
};

const TotalCase kTotalCases[] = {
    {"an empty buffer", Slots{}, 0.0f, 0.0, 0.0},
    {"slots of -0.0 are nothing held back", All(-0.0f), 0.0f, 0.0, 0.0},
    {"whole and fractional slots", With({{0, 8.0f}, {3, 0.5f}, {17, 1.25f}}), 9.75f, 9.75, 9.75},
    {"every slot", All(2.5f), 45.0f, 45.0, 45.0},
    // The inspector's table of a file with faults: One-handed 2, Block infinite, Sneak NaN,
    // Alchemy -2.5 owed, Restoration 4.
    {"infinite, NaN and owed slots beside payable ones",
     With({{0, 2.0f}, {3, kInf}, {9, kNaN}, {10, -2.5f}, {16, 4.0f}}), 3.5f, 3.5, 6.0},
    {"a minus infinite slot is left out", With({{0, -kInf}, {1, 7.0f}}), 7.0f, 7.0, 7.0},
    {"a signalling NaN is left out", With({{5, FromBits(0x7FA00000)}, {6, 1.0f}}), 1.0f, 1.0, 1.0},
    {"only slots that are not finite", With({{0, kNaN}, {1, kInf}, {2, -kInf}}), 0.0f, 0.0, 0.0},
    {"an owed slot larger than the rest", With({{1, -12.5f}, {6, 3.0f}}), -9.5f, -9.5, 3.0},
    {"owed slots only", All(-1.0f), -18.0f, -18.0, 0.0},
    // In single precision 16777216 + 1 + 1 stays 16777216; in double it is 16777218, which a
    // float holds.
    {"small slots beside a large one", With({{14, 16777216.0f}, {15, 1.0f}, {16, 1.0f}}),
     16777218.0f, 16777218.0, 16777218.0},
    // 16777217 lies halfway between two floats: rounded once, to the even one.
    {"a sum between two floats", With({{14, 16777216.0f}, {15, 1.0f}}), 16777216.0f, 16777217.0,
     16777217.0},
    // 0.1 + 0.2 in double lies between two floats and rounds to the nearer, 0x3E99999A.
    {"tenths", With({{0, FromBits(0x3DCCCCCD)}, {1, FromBits(0x3E4CCCCD)}}), FromBits(0x3E99999A),
     0.30000000447034836, 0.30000000447034836},
    // In slot order: 10^30 + 5 is 10^30 in double too, so taking 10^30 away leaves 0.
    {"a large slot and its opposite around a small one", With({{0, 1e30f}, {1, 5.0f}, {2, -1e30f}}),
     0.0f, 0.0, 1.0000000150474662e+30},
    {"the largest float", With({{0, FLT_MAX}}), FLT_MAX, 3.4028234663852886e+38,
     3.4028234663852886e+38},
    {"the largest float of either sign", With({{0, FLT_MAX}, {1, -FLT_MAX}, {2, 4.0f}}), 4.0f, 4.0,
     3.4028234663852886e+38},
    // Past the largest float by more than half of its last step (2^103): a plain conversion
    // would give infinity.
    {"just beyond the float range", With({{0, FLT_MAX}, {1, 2e31f}}), FLT_MAX,
     3.4028236663852856e+38, 3.4028236663852856e+38},
    {"two slots of 3e38", With({{4, 3e38f}, {9, 3e38f}}), FLT_MAX, 6.0000000109955115e+38,
     6.0000000109955115e+38},
    {"every slot the largest float", All(FLT_MAX), FLT_MAX, 6.12508223949352e+39,
     6.12508223949352e+39},
    {"every slot the largest negative float", All(-FLT_MAX), -FLT_MAX, -6.12508223949352e+39, 0.0},
    {"the smallest floats", With({{0, FLT_TRUE_MIN}, {17, FLT_TRUE_MIN}}), FromBits(0x00000002),
     2.802596928649634e-45, 2.802596928649634e-45},
};

TEST(HeldBackTotal, each_buffer_of_the_table_gives_its_total) {
    for (const TotalCase& c : kTotalCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(HeldBackTotal(c.slots.data())), Show(c.total));
        EXPECT_EQ(SumOfSlots(c.slots.data(), OwedSlots::Added), c.withOwed);
        EXPECT_EQ(SumOfSlots(c.slots.data(), OwedSlots::LeftOut), c.payable);
    }
}

TEST(HeldBackTotal, millions_of_hostile_buffers_give_a_finite_total_that_ignores_unpaid_slots) {
    HostileFloats draw(kSeed + 7);
    Failures failures;
    constexpr int kBuffers = 1000000;
    for (int i = 0; i < kBuffers; ++i) {
        Slots slots{};
        Slots finite{}; // the same with each slot that is not finite made +0.0
        for (std::size_t k = 0; k < slots.size(); ++k) {
            slots[k] = draw.Any();
            finite[k] = std::isfinite(slots[k]) ? slots[k] : 0.0f;
        }
        const float total = HeldBackTotal(slots.data());
        const double withOwed = SumOfSlots(slots.data(), OwedSlots::Added);
        const double payable = SumOfSlots(slots.data(), OwedSlots::LeftOut);
        const auto fail = [&](const char* what) {
            if (failures.Report()) {
                std::string shown;
                for (const float slot : slots) {
                    shown += " " + Show(slot);
                }
                ADD_FAILURE() << what << ": total " << Show(total) << " of" << shown << " (case "
                              << i << ")";
            }
        };
        if (!std::isfinite(total)) {
            fail("a total that is not finite");
        }
        if (Bits(HeldBackTotal(finite.data())) != Bits(total)) {
            fail("a slot that is not finite changed the total");
        }
        if (!(payable >= 0.0) || !(withOwed <= payable)) {
            fail("the owed slots raised the sum, or the payable ones made it negative");
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among " << kBuffers << " hostile buffers";
}

} // namespace
} // namespace norvale_rules_test
