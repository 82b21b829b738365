// How a gain splits between the slot and the game, what a release pays from a slot, the release
// factor of a sleep, and what a slot means to a player.
#include "rules/rules.h"

#include <cmath>

namespace norvale::rules {

GainSplit SplitGain(float share, float points, float slot) {
    // The product is rounded before the sum, and the forwarded part comes from the share, not
    // from points minus the deposit: the two parts need not add up to the points exactly.
    const float deposit = share * points;
    const float slotAfter = deposit + slot;
    if (!std::isfinite(deposit) || !std::isfinite(slotAfter)) {
        // NaN + x is NaN and infinity + x is infinity: a slot that took such a value would
        // absorb every later gain of its skill, so the gain goes to the game whole.
        return GainSplit{false, slot, points};
    }
    return GainSplit{true, slotAfter, (1.0f - share) * points};
}

SlotPayment PayFromSlot(float factor, float slot) {
    const float amount = factor * slot;
    // An infinite amount (a damaged save) is never paid: the game cannot hold it.
    if (!(amount > 0.0f) || !std::isfinite(amount)) {
        return SlotPayment{false, 0.0f, slot};
    }
    // A negative factor on a huge negative slot pays a finite amount that would push the slot
    // to minus infinity: that payment is not made, and the slot keeps its finite value.
    const float left = slot - amount;
    if (!std::isfinite(left)) {
        return SlotPayment{false, 0.0f, slot};
    }
    return SlotPayment{true, amount, left};
}

float ReleaseFactor(const SleepSettings& settings, float daysSlept, bool interrupted) {
    float sleepRatio = 1.0f;
    if (settings.enableSleepTimeRequirement) {
        // fminf gives 1.0 for a NaN quotient (0 / 0, a NaN sleep).
        sleepRatio = std::fminf(1.0f, daysSlept / settings.minimumSleep);
    }
    return interrupted ? sleepRatio * settings.interruptedFactor : sleepRatio;
}

bool IsReleased(float factor) {
    return std::isfinite(factor);
}

SlotMeaning MeaningOf(float slot) {
    if (!std::isfinite(slot)) {
        return SlotMeaning::NeverPaid;
    }
    return slot < 0.0f ? SlotMeaning::Owed : SlotMeaning::Payable;
}

} // namespace norvale::rules
