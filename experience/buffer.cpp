// The experience buffer and the saved AdvanceSkill.
#include "experience/experience.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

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

struct Payment {
    AdvanceSkillEntry advance;
    Actor* player;
    float amount;
};

// Takes out of one slot what a release with `factor` pays from it, and says whether there is a
// payment to make. The amount leaves the slot under the guard, before the game's call: a second
// release running meanwhile finds only what is left, and a clear or a load during the call
// replaces contents that owe nothing, so no point is paid twice and none is lowered twice.
bool TakePayment(u32 slot, float factor, Payment& payment) {
    const SlotsGuard guard;
    const rules::SlotPayment taken = rules::PayFromSlot(factor, gSlots[slot]);
    if (!taken.paid) {
        return false;
    }
    payment = Payment{SavedAdvanceSkill(), CurrentPlayerCharacter(), taken.amount};
    if (payment.advance == nullptr || payment.player == nullptr) {
        return false; // nothing paid, so nothing taken: the points wait for a later release
    }
    gSlots[slot] = taken.slot;
    return true;
}

} // namespace

float DepositGain(u32 skillIndex, float share, float points) {
    // Decided and stored under the guard, so that no other deposit can change the slot between
    // the test of what it can hold and the store.
    const SlotsGuard guard;
    float& slot = gSlots[skillIndex - kFirstBufferedSkill];
    const rules::GainSplit split = rules::SplitGain(share, points, slot);
    if (split.heldBack) {
        slot = split.slot;
    }
    return split.forwarded;
}

void ApplyBufferedExperience(float factor) {
    for (u32 slot = 0; slot < kBufferedSkillCount; ++slot) {
        Payment payment{};
        if (!TakePayment(slot, factor, payment)) {
            continue;
        }
        // The guard is not held across the game's call: the game may raise another gain, on
        // this thread, that deposits into the same buffer.
        payment.advance(payment.player, slot + kFirstBufferedSkill, payment.amount, 0, 0);
    }
}

void ClearExperienceBuffer() {
    const SlotsGuard guard;
    std::fill(std::begin(gSlots), std::end(gSlots), 0.0f);
}

float BufferedExperienceTotal() {
    const SlotsGuard guard;
    return rules::HeldBackTotal(gSlots);
}

void CopyBufferImage(unsigned char (&image)[kBufferImageSize]) {
    const SlotsGuard guard;
    std::memcpy(image, gSlots, kBufferImageSize);
}

void StoreBufferImage(const unsigned char (&image)[kBufferImageSize]) {
    const SlotsGuard guard;
    std::memcpy(gSlots, image, kBufferImageSize);
}

void SetSavedAdvanceSkill(AdvanceSkillEntry entry) {
    gSavedAdvanceSkill.store(entry);
}

AdvanceSkillEntry SavedAdvanceSkill() {
    return gSavedAdvanceSkill.load();
}

} // namespace norvale
