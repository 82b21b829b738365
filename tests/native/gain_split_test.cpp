// How a qualifying gain splits between the skill's slot and the game: the cases of the tables
// and millions of hostile ones.
#include "floats.h"
#include "rules/rules.h"

#include <gtest/gtest.h>

namespace norvale_rules_test {
namespace {

using norvale::rules::GainSplit;
using norvale::rules::SplitGain;

struct SplitCase {
    const char* name;
    float share;
    float points;
    float slot;
    bool heldBack;
    float slotAfter;
    float forwarded;
};

const SplitCase kSplitCases[] = {
    {"share 1.0 holds the whole gain and still forwards 0.0", 1.0f, 8.0f, 0.0f, true, 8.0f, 0.0f},
    {"share 0.0 leaves the slot and forwards every point", 0.0f, 8.0f, 5.0f, true, 5.0f, 8.0f},
    {"share 0.25 of 8 points holds 2 and forwards 6", 0.25f, 8.0f, 0.0f, true, 2.0f, 6.0f},
    {"share 0.25 adds to what the slot held", 0.25f, 8.0f, 10.0f, true, 12.0f, 6.0f},
    {"negative points lower the slot", 0.25f, -8.0f, 0.0f, true, -2.0f, -6.0f},
    {"a deposit of -2 into a slot of 1 leaves -1", 1.0f, -2.0f, 1.0f, true, -1.0f, -0.0f},
    {"an owed slot is filled first", 0.5f, 8.0f, -10.0f, true, -6.0f, 4.0f},
    // 0.1 is 0x3DCCCCCD: 0.8000000119 held and 7.1999998 passed on.
    {"share 0.1 is inexact in single precision", FromBits(0x3DCCCCCD), 8.0f, 0.0f, true,
     FromBits(0x3F4CCCCD), FromBits(0x40E66666)},
    // 1/3 (0x3EAAAAAB) times 3 rounds to exactly 1.0 before the sum, so -1 + 1 is 0; a fused
    // multiply-add would leave 2.98e-8. 1 - share is a tie and rounds to even, 0x3F2AAAAA.
    {"the product is rounded before the sum", FromBits(0x3EAAAAAB), 3.0f, -1.0f, true, 0.0f,
     FromBits(0x3FFFFFFF)},
    {"half of the largest float is held and forwarded", 0.5f, FLT_MAX, 0.0f, true,
     FromBits(0x7EFFFFFF), FromBits(0x7EFFFFFF)},
    {"3e38 fits into an empty slot", 1.0f, 3e38f, 0.0f, true, 3e38f, 0.0f},

    // A gain the slot cannot hold goes to the game whole, and the slot stays as it was.
    {"a NaN gain goes to the game whole", 1.0f, kNaN, 0.0f, false, 0.0f, kNaN},
    {"a NaN gain leaves a filled slot as it was", 0.5f, kNaN, 7.0f, false, 7.0f, kNaN},
    {"an infinite gain goes to the game whole", 0.5f, kInf, 7.0f, false, 7.0f, kInf},
    {"a minus infinite gain goes to the game whole", 0.5f, -kInf, 7.0f, false, 7.0f, -kInf},
    {"an infinite gain at share 0.0 goes to the game whole", 0.0f, kInf, 7.0f, false, 7.0f, kInf},
    {"3e38 into a slot of 3e38 overflows and goes whole", 1.0f, 3e38f, 3e38f, false, 3e38f, 3e38f},
    {"half the largest float into the largest overflows", 0.5f, FLT_MAX, FLT_MAX, false, FLT_MAX,
     FLT_MAX},
    {"a gain into a NaN slot goes whole", 1.0f, 100.0f, kNaN, false, kNaN, 100.0f},
    {"a gain into an infinite slot goes whole", 0.5f, 100.0f, kInf, false, kInf, 100.0f},
    {"a gain into a minus infinite slot goes whole", 0.5f, 100.0f, -kInf, false, -kInf, 100.0f},
    {"a zero gain into a NaN slot goes whole", 0.0f, 0.0f, kNaN, false, kNaN, 0.0f},
};

TEST(GainSplit, each_gain_of_the_table_splits_as_listed) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.name);
        const GainSplit split = SplitGain(c.share, c.points, c.slot);
        EXPECT_EQ(split.heldBack, c.heldBack) << "held back";
        EXPECT_EQ(Show(split.slot), Show(c.slotAfter)) << "slot after the gain";
        EXPECT_EQ(Show(split.forwarded), Show(c.forwarded)) << "forwarded";
    }
}

// A script's bad value, then ordinary gains: the slot stays finite and every later gain is held
// back as if the bad one had gone straight to the game (100 on top of 3e38 rounds to 3e38).
TEST(GainSplit, a_bad_gain_does_not_swallow_the_later_gains_of_its_skill) {
    struct Step {
        float points;
        float forwarded;
        float slotAfter;
    };
    const struct {
        const char* name;
        Step steps[3];
    } kSequences[] = {
        {"one NaN, then 100", {{kNaN, kNaN, 0.0f}, {100.0f, 0.0f, 100.0f}, {0.0f, 0.0f, 100.0f}}},
        {"3e38 twice, then 100",
         {{3e38f, 0.0f, 3e38f}, {3e38f, 3e38f, 3e38f}, {100.0f, 0.0f, 3e38f}}},
    };
    for (const auto& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        float slot = 0.0f;
        for (const Step& step : sequence.steps) {
            const GainSplit split = SplitGain(1.0f, step.points, slot);
            EXPECT_EQ(Show(split.forwarded), Show(step.forwarded)) << "points " << step.points;
            EXPECT_EQ(Show(split.slot), Show(step.slotAfter)) << "points " << step.points;
            slot = split.slot;
        }
    }
}

// A share as the settings hold one, and any points and slot at all.
TEST(GainSplit, millions_of_hostile_gains_keep_every_point_and_every_slot_finite) {
    HostileFloats draw(kSeed);
    Failures failures;
    constexpr double kUnit = 1.0 / 16777216.0; // half a unit in the last place of 1.0
    for (int i = 0; i < 4000000; ++i) {
        const float share = draw.Fraction();
        const float points = draw.Any();
        const float slot = draw.Any();
        const GainSplit split = SplitGain(share, points, slot);
        const auto fail = [&](const char* what) {
            if (failures.Report()) {
                ADD_FAILURE() << what << ": share " << Show(share) << ", points " << Show(points)
                              << ", slot " << Show(slot) << " gave held back " << split.heldBack
                              << ", slot " << Show(split.slot) << ", forwarded "
                              << Show(split.forwarded) << " (case " << i << ")";
            }
        };
        if (std::isfinite(slot) && !std::isfinite(split.slot)) {
            fail("a finite slot became non-finite");
        }
        if (!std::isfinite(points) && split.heldBack) {
            fail("a non-finite gain was held back");
        }
        if (!std::isfinite(slot) && split.heldBack) {
            fail("a gain was held back in a non-finite slot");
        }
        if (!split.heldBack) {
            if (Bits(split.forwarded) != Bits(points)) {
                fail("a gain not held back did not reach the game whole");
            }
            if (Bits(split.slot) != Bits(slot)) {
                fail("a gain not held back changed the slot");
            }
            // Only a value the slot cannot hold is forwarded whole.
            const double sum = static_cast<double>(share) * points + static_cast<double>(slot);
            if (std::isfinite(points) && std::isfinite(slot) && std::fabs(sum) < FLT_MAX / 2) {
                fail("a gain the slot could hold went to the game whole");
            }
            continue;
        }
        // Held back: what the slot gained and what the game got make up the points, within the
        // rounding of a product, a difference and a sum in single precision.
        const double deposited = static_cast<double>(split.slot) - static_cast<double>(slot);
        const double missing = deposited + static_cast<double>(split.forwarded) - points;
        const double bound = 2.01 * kUnit * std::fabs(static_cast<double>(points)) +
                             1.01 * kUnit * std::fabs(static_cast<double>(split.slot)) +
                             4.0 * FLT_TRUE_MIN;
        if (!(std::fabs(missing) <= bound)) {
            fail("the slot's gain and the forwarded points do not make up the points");
        }
        // The game never gets more than the gain, nor a share of the other sign.
        if (std::fabs(split.forwarded) > std::fabs(points) ||
            (split.forwarded != 0.0f && std::signbit(split.forwarded) != std::signbit(points))) {
            fail("the forwarded part is not a share of the points");
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 4000000 hostile gains";
}

} // namespace
} // namespace norvale_rules_test
