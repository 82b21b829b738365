// What a release pays from one slot and what it leaves, the release factor of a sleep, whether a
// factor is released at all, and what a slot means to a player.
#include "floats.h"
#include "rules/rules.h"

#include <gtest/gtest.h>

namespace norvale_rules_test {
namespace {

using norvale::rules::IsReleased;
using norvale::rules::MeaningOf;
using norvale::rules::PayFromSlot;
using norvale::rules::ReleaseFactor;
using norvale::rules::SleepSettings;
using norvale::rules::SlotMeaning;
using norvale::rules::SlotPayment;
using norvale::rules::SplitGain;

// The factor and slot go in, the rest is expected back. In rows that are not paid, amount is a
// filler that is not compared, and slotAfter repeats slot because a refused payment must leave it
// alone.
struct PaymentCase {
    const char* name;
    float factor;
    float slot;
    bool paid;
    float amount; // when paid
    float slotAfter;
};

// A payment needs a finite amount above zero and a finite slot afterwards. Factor -0.5 on a slot
// of -4 pays 2 and leaves -4 - 2 = -6. Factor -1 on -FLT_MAX would give a finite amount, but
// lowering the slot by it would reach minus infinity, so nothing is paid. Half of FLT_TRUE_MIN
// rounds to zero and is refused as well.
const PaymentCase kPaymentCases[] = {
    {"factor 1.0 pays a slot of 10 whole", 1.0f, 10.0f, true, 10.0f, 0.0f},
    {"factor 1.0 pays a slot of 3 whole", 1.0f, 3.0f, true, 3.0f, 0.0f},
    {"factor 0.5 pays half and leaves half", 0.5f, 10.0f, true, 5.0f, 5.0f},
    {"factor 1.0 pays the largest float whole", 1.0f, FLT_MAX, true, FLT_MAX, 0.0f},
    // 0.1 (0x3DCCCCCD) x 3 pays 0x3E99999A; 3 lowered by it is 0x402CCCCD, where 3 x (1 - 0.1)
    // would be 0x402CCCCC: the slot is lowered by the amount, not multiplied.
    {"factor 0.1 lowers the slot by the amount it pays", FromBits(0x3DCCCCCD), 3.0f, true,
     FromBits(0x3E99999A), FromBits(0x402CCCCD)},
    {"factor 0.0 pays nothing", 0.0f, 10.0f, false, 0.0f, 10.0f},
    {"a NaN factor pays nothing", kNaN, 10.0f, false, 0.0f, 10.0f},
    {"a negative slot is not paid by a positive factor", 1.0f, -4.0f, false, 0.0f, -4.0f},
    {"a negative factor leaves a positive slot", -0.5f, 10.0f, false, 0.0f, 10.0f},
    {"a negative factor pays from a negative slot", -0.5f, -4.0f, true, 2.0f, -6.0f},
    {"a zero slot is never paid", 1.0f, 0.0f, false, 0.0f, 0.0f},
    {"a minus zero slot is never paid", -1.0f, -0.0f, false, 0.0f, -0.0f},
    {"an infinite slot is not paid and stays", 1.0f, kInf, false, 0.0f, kInf},
    {"a NaN slot is not paid and stays", 1.0f, kNaN, false, 0.0f, kNaN},
    {"a minus infinite slot is not paid by a negative factor", -1.0f, -kInf, false, 0.0f, -kInf},
    {"an amount that overflows is not paid", 4.0f, FLT_MAX, false, 0.0f, FLT_MAX},
    {"a payment that would push the slot to minus infinity is not made", -1.0f, -FLT_MAX, false,
     0.0f, -FLT_MAX},
    {"an amount that rounds to zero is not paid", 0.5f, FLT_TRUE_MIN, false, 0.0f, FLT_TRUE_MIN},
};

TEST(SlotPayment, each_slot_of_the_table_pays_and_keeps_as_listed) {
    for (const PaymentCase& c : kPaymentCases) {
        SCOPED_TRACE(c.name);
        const SlotPayment payment = PayFromSlot(c.factor, c.slot);
        EXPECT_EQ(payment.paid, c.paid) << "paid";
        if (c.paid) {
            // Comparing the text of Show compares bits: a NaN equals itself and 0.0 differs from
            // -0.0, the reverse of what == on floats would say.
            EXPECT_EQ(Show(payment.amount), Show(c.amount)) << "amount";
        }
        EXPECT_EQ(Show(payment.slot), Show(c.slotAfter)) << "slot after the release";
    }
}

// Checks properties instead of listed results: a refused payment must change nothing, and one that
// is made must be a finite gain taken exactly from the slot.
TEST(SlotPayment, millions_of_hostile_releases_pay_only_what_leaves_the_slot) {
    HostileFloats draw(kSeed + 1);
    Failures failures;
    for (int i = 0; i < 4000000; ++i) {
        // Half the factors lie in 0.0 to 1.0, as the settings allow; the others can be anything,
        // including negative, huge or NaN, so that the refusals are exercised too.
        const float factor = draw.Coin() ? draw.Fraction() : draw.Any();
        const float slot = draw.Any();
        const SlotPayment payment = PayFromSlot(factor, slot);
        // Failing does not end the case, so one bad payment can be reported under several headings
        // and counted once for each.
        const auto fail = [&](const char* what) {
            if (failures.Report()) {
                ADD_FAILURE() << what << ": factor " << Show(factor) << ", slot " << Show(slot)
                              << " gave paid " << payment.paid << ", amount "
                              << Show(payment.amount) << ", slot " << Show(payment.slot)
                              << " (case " << i << ")";
            }
        };
        if (!payment.paid) {
            // Bits are compared because a NaN slot must come back as the same NaN, which != would
            // flag even when unchanged.
            if (Bits(payment.slot) != Bits(slot)) {
                fail("a slot that paid nothing changed");
            }
            // A factor of the settings' range on a slot it can pay from always pays.
            const double owed = static_cast<double>(factor) * slot;
            if (factor > 0.0f && factor <= 1.0f && std::isfinite(slot) && owed >= FLT_MIN) {
                fail("a payable slot was not paid");
            }
            continue;
        }
        // Written as a negated comparison so that a NaN amount fails too; amount <= 0.0f would be
        // false for it.
        if (!(payment.amount > 0.0f) || !std::isfinite(payment.amount)) {
            fail("the game was handed an amount that is not a finite gain");
        }
        if (!std::isfinite(slot) || !std::isfinite(payment.slot)) {
            fail("a payment came from or left a non-finite slot");
        }
        // Equality is allowed: a tiny amount taken from a large slot can round away and leave the
        // slot's bits as they were. The negation again catches a NaN.
        if (!(payment.slot <= slot)) {
            fail("a payment raised the slot");
        }
        // Lowered by exactly what was paid: the difference, rounded once to single precision.
        const auto lowered = static_cast<float>(static_cast<double>(slot) - payment.amount);
        // Going through double gives the same bits as one subtraction in single precision, because
        // a double's 53 bits are more than twice a float's 24 plus two. The comparison can
        // therefore be exact, with no tolerance.
        if (Bits(payment.slot) != Bits(lowered)) {
            fail("the slot was not lowered by exactly the amount paid");
        }
        // Within the settings' range a release never pays more than the slot held.
        if (factor <= 1.0f && slot > 0.0f && (payment.amount > slot || payment.slot < 0.0f)) {
            fail("a factor of at most 1 paid more than the slot held");
        }
        // The amount is factor times slot and must be positive, which needs equal signs; two
        // negatives qualify.
        if (std::signbit(factor) != std::signbit(slot)) {
            fail("a factor and a slot of opposite signs paid");
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 4000000 hostile releases";
}

// The minimum sleep of 7 hours in single precision: 7 / 24 is 0x3E955555.
const float kSevenHours = FromBits(0x3E955555);

// The settings are, in order, the flag that makes the time slept count, the minimum sleep in days
// and the factor for an interrupted sleep. The last field is what IsReleased must say of the
// resulting factor.
struct FactorCase {
    const char* name;
    SleepSettings settings;
    float daysSlept;
    bool interrupted;
    float factor;
    bool released;
};

// With the flag set the factor is the days slept over the minimum, at most 1, then times the
// interrupted factor if cut short: 0.25 / 0.5 is 0.5, and 0.5 x 0.5 is 0.25. Without a minimum the
// division is by zero: three days give infinity, capped to 1; no sleep gives 0 / 0, which also
// ends as 1; a negative sleep stays at minus infinity, and times 0.0 that becomes a NaN.
const FactorCase kFactorCases[] = {
    {"flag clear, no sleep", {false, kSevenHours, 1.0f}, 0.0f, false, 1.0f, true},
    {"flag clear, a negative sleep", {false, kSevenHours, 1.0f}, -3.0f, false, 1.0f, true},
    {"flag clear, interrupted", {false, kSevenHours, 0.5f}, 0.0f, true, 0.5f, true},
    {"flag clear, interrupted at factor 0.0", {false, kSevenHours, 0.0f}, 1.0f, true, 0.0f, true},
    {"flag set, a quarter day of a half", {true, 0.5f, 0.5f}, 0.25f, false, 0.5f, true},
    {"flag set, a quarter day of a half, interrupted",
     {true, 0.5f, 0.5f},
     0.25f,
     true,
     0.25f,
     true},
    {"flag set, two days never give more than 1", {true, 0.5f, 1.0f}, 2.0f, false, 1.0f, true},
    {"flag set, the minimum exactly", {true, 0.5f, 1.0f}, 0.5f, false, 1.0f, true},
    {"flag set, a negative sleep", {true, 0.5f, 1.0f}, -0.25f, false, -0.5f, true},
    // 0.125 / (7/24) is 3/7: 0x3EDB6DB7.
    {"flag set, an eighth of a day of 7 hours",
     {true, kSevenHours, 1.0f},
     0.125f,
     false,
     FromBits(0x3EDB6DB7),
     true},
    {"flag set, a NaN sleep", {true, 0.5f, 1.0f}, kNaN, false, 1.0f, true},
    {"flag set, no minimum, three days", {true, 0.0f, 1.0f}, 3.0f, false, 1.0f, true},
    {"flag set, no minimum, no sleep", {true, 0.0f, 1.0f}, 0.0f, false, 1.0f, true},
    {"flag set, no minimum, a negative sleep", {true, 0.0f, 1.0f}, -1.0f, false, -kInf, false},
    {"flag set, no minimum, a negative interrupted sleep",
     {true, 0.0f, 0.5f},
     -1.0f,
     true,
     -kInf,
     false},
    {"flag set, no minimum, a negative sleep at factor 0.0",
     {true, 0.0f, 0.0f},
     -1.0f,
     true,
     kNaN,
     false},
    {"flag set, minus infinite sleep", {true, 0.5f, 1.0f}, -kInf, false, -kInf, false},
};

TEST(ReleaseFactor, each_sleep_of_the_table_gives_its_factor) {
    for (const FactorCase& c : kFactorCases) {
        SCOPED_TRACE(c.name);
        const float factor = ReleaseFactor(c.settings, c.daysSlept, c.interrupted);
        // A computed NaN may differ from kNaN in sign and payload, so any NaN is accepted here;
        // the other factors must match bit for bit.
        if (std::isnan(c.factor)) {
            EXPECT_TRUE(std::isnan(factor)) << "expected a NaN, got " << Show(factor);
        } else {
            EXPECT_EQ(Show(factor), Show(c.factor));
        }
        // Asked of the factor just computed, not the table's, so the two functions are tested as a
        // chain.
        EXPECT_EQ(IsReleased(factor), c.released) << "released";
    }
}

// Finiteness is the whole test: 0.0 and -0.5 are released too, and it is PayFromSlot that then
// decides slot by slot whether anything is paid.
TEST(ReleaseFactor, a_factor_that_is_not_finite_is_not_released) {
    const struct {
        const char* name;
        float factor;
        bool released;
    } kCases[] = {
        {"1.0", 1.0f, true},
        {"0.0", 0.0f, true},
        {"-0.5", -0.5f, true},
        {"largest", FLT_MAX, true},
        {"subnormal", FLT_TRUE_MIN, true},
        {"infinite", kInf, false},
        {"minus infinite", -kInf, false},
        {"NaN", kNaN, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(IsReleased(c.factor), c.released) << c.name;
    }
}

// The minimum comes from whole hours, a quarter of the time 0 to 47 and otherwise an arbitrary
// word, so both ordinary and absurdly long minimums occur.
TEST(ReleaseFactor, millions_of_hostile_sleeps_never_release_more_than_all) {
    HostileFloats draw(kSeed + 2);
    Failures failures;
    for (int i = 0; i < 2000000; ++i) {
        // Settings as the settings step can leave them.
        const SleepSettings settings{draw.Coin(),
                                     norvale::rules::MinimumSleepFromHours(
                                         draw.Word() % 4 == 0 ? draw.Word() % 48 : draw.Word()),
                                     draw.Fraction()};
        const float days = draw.Any();
        const float later = draw.Any();
        // The two calls differ only in the interrupted flag, so any difference between their
        // results comes from the interrupted factor.
        const float whole = ReleaseFactor(settings, days, false);
        const float cut = ReleaseFactor(settings, days, true);
        const auto fail = [&](const char* what) {
            if (failures.Report()) {
                ADD_FAILURE() << what << ": flag " << settings.enableSleepTimeRequirement
                              << ", minimum " << Show(settings.minimumSleep)
                              << ", interrupted factor " << Show(settings.interruptedFactor)
                              << ", days " << Show(days) << " gave " << Show(whole)
                              << ", interrupted " << Show(cut) << " (case " << i << ")";
            }
        };
        // A NaN passes this comparison; the check against IsReleased at the end of the loop deals
        // with it.
        if (whole > 1.0f || cut > 1.0f) {
            fail("a factor above 1");
        }
        // Magnitudes are compared because a negative sleep gives a negative factor: cutting -0.5
        // to -0.25 raises the number but releases less.
        if (std::isfinite(whole) && std::fabs(cut) > std::fabs(whole)) {
            fail("an interrupted sleep released more than a whole one");
        }
        // Must hold for any days, NaN and infinities included: exactly 1.0 for a whole sleep and
        // exactly the setting for an interrupted one.
        if (!settings.enableSleepTimeRequirement &&
            (Bits(whole) != Bits(1.0f) || Bits(cut) != Bits(settings.interruptedFactor))) {
            fail("without the flag the time slept mattered");
        }
        // A days value of NaN fails the >= and is not judged here. From the minimum upwards the
        // ratio is at least 1, so the cap must give exactly 1.0.
        if (settings.enableSleepTimeRequirement && settings.minimumSleep > 0.0f &&
            days >= settings.minimumSleep && Bits(whole) != Bits(1.0f)) {
            fail("a sleep of the minimum or more did not release everything");
        }
        // A longer sleep never releases less.
        if (settings.minimumSleep > 0.0f && std::isfinite(days) && std::isfinite(later)) {
            // The two sleeps are put in order first. Both must be finite, since fmax and fmin
            // return the other operand when one is a NaN. Equal factors are fine: past the minimum
            // both are 1.
            const float longer = ReleaseFactor(settings, std::fmax(days, later), false);
            const float shorter = ReleaseFactor(settings, std::fmin(days, later), false);
            if (longer < shorter) {
                fail("a longer sleep released less");
            }
        }
        // Tests IsReleased on the factors that ReleaseFactor really produces, including the
        // infinities and NaNs that arise from a zero minimum.
        if (IsReleased(whole) != std::isfinite(whole) || IsReleased(cut) != std::isfinite(cut)) {
            fail("a factor released although not finite, or held although finite");
        }
    }
    EXPECT_EQ(failures.Count(), 0) << "failures among 2000000 hostile sleeps";
}

// Both zeros count as payable although they have nothing to pay, so a slot is owed only when it is
// strictly below zero. The sign of a NaN or an infinity makes no difference.
TEST(SlotMeaning, each_slot_means_what_the_player_is_told) {
    const struct {
        const char* name;
        float slot;
        SlotMeaning meaning;
    } kCases[] = {
        {"zero", 0.0f, SlotMeaning::Payable},
        {"minus zero", -0.0f, SlotMeaning::Payable},
        {"10", 10.0f, SlotMeaning::Payable},
        {"the largest float", FLT_MAX, SlotMeaning::Payable},
        {"a subnormal", FLT_TRUE_MIN, SlotMeaning::Payable},
        {"-1", -1.0f, SlotMeaning::Owed},
        {"minus the largest float", -FLT_MAX, SlotMeaning::Owed},
        {"a negative subnormal", -FLT_TRUE_MIN, SlotMeaning::Owed},
        {"NaN", kNaN, SlotMeaning::NeverPaid},
        {"a negative NaN", -kNaN, SlotMeaning::NeverPaid},
        {"infinite", kInf, SlotMeaning::NeverPaid},
        {"minus infinite", -kInf, SlotMeaning::NeverPaid},
    };
    for (const auto& c : kCases) {
        // Cast to int so that a failure prints numbers, which the key in the message explains.
        EXPECT_EQ(static_cast<int>(MeaningOf(c.slot)), static_cast<int>(c.meaning))
            << c.name << " (0 payable, 1 owed, 2 never paid)";
    }
}

// What the player is told agrees with what the plugin does: a payable slot is paid by a full
// release, an owed one takes the next gain, a never-paid one neither pays nor takes a gain.
TEST(SlotMeaning, millions_of_hostile_slots_mean_what_the_rules_do_with_them) {
    HostileFloats draw(kSeed + 3);
    Failures failures;
    for (int i = 0; i < 4000000; ++i) {
        const float slot = draw.Any();
        const SlotMeaning meaning = MeaningOf(slot);
        const bool paidWhole = PayFromSlot(1.0f, slot).paid;
        // Offers one point at share 1.0, so the slot is asked to take the whole gain. Any finite
        // slot can: even FLT_MAX plus 1 rounds back to FLT_MAX.
        const bool takesGain = SplitGain(1.0f, 1.0f, slot).heldBack;
        // Starts false so that a meaning outside the three cases is reported as a disagreement.
        bool agrees = false;
        switch (meaning) {
        case SlotMeaning::Payable:
            // Zero pays nothing and is still payable, and for slots below FLT_MIN either answer is
            // accepted. From FLT_MIN upwards a full release has to pay.
            agrees = takesGain && (paidWhole || slot == 0.0f || slot < FLT_MIN);
            break;
        case SlotMeaning::Owed:
            // A full release of a slot below zero would give a negative amount, so it is refused,
            // while a gain goes towards the debt: -10 and a gain of 1 make -9.
            agrees = takesGain && !paidWhole;
            break;
        case SlotMeaning::NeverPaid:
            // Such a slot refuses both ways, so later gains of its skill reach the game whole
            // instead of vanishing into it.
            agrees = !takesGain && !paidWhole;
            break;
        }
        if (!agrees && failures.Report()) {
            ADD_FAILURE() << "slot " << Show(slot) << " means " << static_cast<int>(meaning)
                          << " but a full release pays it: " << paidWhole
                          << ", a gain is held back in it: " << takesGain;
        }
    }
    // Covers the failures that went unprinted after the first five, so a widespread disagreement
    // shows its real size.
    EXPECT_EQ(failures.Count(), 0) << "failures among 4000000 hostile slots";
}

} // namespace
} // namespace norvale_rules_test
