// The held-back experience of all 18 slots as one number.
#include "rules/rules.h"

#include <cfloat>
#include <cmath>

namespace norvale::rules {

double SumOfSlots(const float* slots, OwedSlots owed) {
    double sum = 0.0;
    for (std::uint32_t k = 0; k < kSkillCount; ++k) {
        const SlotMeaning meaning = MeaningOf(slots[k]);
        if (meaning == SlotMeaning::Payable ||
            (meaning == SlotMeaning::Owed && owed == OwedSlots::Added)) {
            sum += static_cast<double>(slots[k]);
        }
    }
    return sum;
}

float HeldBackTotal(const float* slots) {
    // 18 finite floats sum to at most 18 x FLT_MAX, well inside a double, but not inside a
    // float: converting such a sum would give an infinity, which no script can do anything with.
    const double sum = SumOfSlots(slots, OwedSlots::Added);
    if (sum > static_cast<double>(FLT_MAX)) {
        return FLT_MAX;
    }
    if (sum < -static_cast<double>(FLT_MAX)) {
        return -FLT_MAX;
    }
    return static_cast<float>(sum);
}

} // namespace norvale::rules
