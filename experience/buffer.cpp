// The experience buffer and the saved AdvanceSkill.
#include "experience/experience.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

namespace norvale {
namespace {

float gSlots[kBufferedSkillCount] = {};
// Skill gains arrive on the game's thread while the script functions and the host's callbacks
// run on others: every slot update and whole-image copy happens under this guard. The guarded
// work is a few float operations or a 72-byte copy and never calls out, so a spin lock serves:
// an SRW lock costs a gain two more atomic operations, and under Wine its release also takes the
// lock of its wake-up queue.
std::atomic<bool> gSlotsBusy{false};
std::atomic<AdvanceSkillEntry> gSavedAdvanceSkill{nullptr};
// Counts the clears and loads that replace every slot. A release that paid a slot before one of
// them must not lower the new contents by what it paid from the old: a clear would leave the
// slot below zero and a load would lose part of the loaded experience.
u64 gReplacements = 0;

class SlotsGuard {
  public:
    SlotsGuard() {
        while (gSlotsBusy.exchange(true, std::memory_order_acquire)) {
            // Held by a thread that may have been descheduled: give the processor away rather
            // than spin through its time slice.
            while (gSlotsBusy.load(std::memory_order_relaxed)) {
                SwitchToThread();
            }
        }
    }
    ~SlotsGuard() { gSlotsBusy.store(false, std::memory_order_release); }
    SlotsGuard(const SlotsGuard&) = delete;
    SlotsGuard& operator=(const SlotsGuard&) = delete;
};

float AmountToPay(u32 slot, float factor, u64& replacements) {
    const SlotsGuard guard;
    replacements = gReplacements;
    const float amount = factor * gSlots[slot];
    // A negative factor on a huge negative slot pays a finite amount that would push the slot
    // to minus infinity: such a payment is not made, and the slot keeps its finite value.
    if (!std::isfinite(gSlots[slot] - amount)) {
        return 0.0f;
    }
    return amount;
}

void LowerSlot(u32 slot, float paid, u64 replacements) {
    const SlotsGuard guard;
    if (replacements == gReplacements) {
        gSlots[slot] = gSlots[slot] - paid;
    }
}

} // namespace

void DepositExperience(u32 skillIndex, float amount) {
    const SlotsGuard guard;
    float& slot = gSlots[skillIndex - kFirstBufferedSkill];
    slot = amount + slot;
}

void ApplyBufferedExperience(float factor) {
    for (u32 slot = 0; slot < kBufferedSkillCount; ++slot) {
        u64 replacements = 0;
        const float amount = AmountToPay(slot, factor, replacements);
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
        LowerSlot(slot, amount, replacements);
    }
}

void ClearExperienceBuffer() {
    const SlotsGuard guard;
    ++gReplacements;
    std::fill(std::begin(gSlots), std::end(gSlots), 0.0f);
}

void CopyBufferImage(unsigned char (&image)[kBufferImageSize]) {
    const SlotsGuard guard;
    std::memcpy(image, gSlots, kBufferImageSize);
}

void StoreBufferImage(const unsigned char (&image)[kBufferImageSize]) {
    const SlotsGuard guard;
    ++gReplacements;
    std::memcpy(gSlots, image, kBufferImageSize);
}

void SetSavedAdvanceSkill(AdvanceSkillEntry entry) {
    gSavedAdvanceSkill.store(entry);
}

AdvanceSkillEntry SavedAdvanceSkill() {
    return gSavedAdvanceSkill.load();
}

} // namespace norvale
