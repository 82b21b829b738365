// The experience buffer and the saved AdvanceSkill.
#include "experience/experience.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <cstring>

namespace norvale {
namespace {

float gSlots[kBufferedSkillCount] = {};
// Skill gains arrive on the game's thread while the script functions and the host's callbacks
// run on others: every slot update and whole-image copy happens under this guard.
SRWLOCK gSlotsLock = SRWLOCK_INIT;
std::atomic<AdvanceSkillEntry> gSavedAdvanceSkill{nullptr};

class SlotsGuard {
  public:
    SlotsGuard() { AcquireSRWLockExclusive(&gSlotsLock); }
    ~SlotsGuard() { ReleaseSRWLockExclusive(&gSlotsLock); }
    SlotsGuard(const SlotsGuard&) = delete;
    SlotsGuard& operator=(const SlotsGuard&) = delete;
};

float AmountToPay(u32 slot, float factor) {
    const SlotsGuard guard;
    return factor * gSlots[slot];
}

void LowerSlot(u32 slot, float paid) {
    const SlotsGuard guard;
    gSlots[slot] = gSlots[slot] - paid;
}

} // namespace

void DepositExperience(u32 skillIndex, float amount) {
    const SlotsGuard guard;
    float& slot = gSlots[skillIndex - kFirstBufferedSkill];
    slot = amount + slot;
}

void ApplyBufferedExperience(float factor) {
    for (u32 slot = 0; slot < kBufferedSkillCount; ++slot) {
        const float amount = AmountToPay(slot, factor);
        // An infinite amount (a damaged save) is never paid: the slot keeps it rather than
        // handing the game a value it cannot hold.
        if (!(amount > 0.0f) || !std::isfinite(amount)) {
            continue;
        }
        const AdvanceSkillEntry advance = SavedAdvanceSkill();
        Actor* const player = CurrentPlayerCharacter();
        if (advance == nullptr || player == nullptr) {
            continue; // nothing paid, so nothing lowered: the points wait for a later release
        }
        // The guard is not held across the game's call: the game may raise another gain, on
        // this thread, that deposits into the same buffer.
        advance(player, slot + kFirstBufferedSkill, amount, 0, 0);
        LowerSlot(slot, amount);
    }
}

void ClearExperienceBuffer() {
    const SlotsGuard guard;
    std::fill(std::begin(gSlots), std::end(gSlots), 0.0f);
}

void CopyBufferImage(unsigned char (&image)[kBufferImageSize]) {
    const SlotsGuard guard;
    std::memcpy(image, gSlots, kBufferImageSize);
}

void StoreBufferImage(const unsigned char (&image)[kBufferImageSize]) {
    const SlotsGuard guard;
    std::memcpy(gSlots, image, kBufferImageSize);
}

void SetSavedAdvanceSkill(AdvanceSkillEntry entry) { gSavedAdvanceSkill.store(entry); }

AdvanceSkillEntry SavedAdvanceSkill() { return gSavedAdvanceSkill.load(); }

} // namespace norvale
