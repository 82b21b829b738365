// The experience buffer (held-back points of the 18 skills, indices 6 to 23), the saved
// AdvanceSkill it pays through, and the interception that fills it.
#pragma once

#include "platform/platform.h"
#include "rules/rules.h"

#include <cstddef>

namespace norvale {

constexpr u32 kFirstBufferedSkill = rules::kFirstSkill;
constexpr u32 kBufferedSkillCount = rules::kSkillCount;
constexpr std::size_t kBufferImageSize = rules::kRecordLength;
static_assert(kBufferImageSize == kBufferedSkillCount * sizeof(float));

// Splits a gain of `points` with the sleep share `share` into the slot of `skillIndex`, which
// the caller has tested to lie in 6 to 23, and returns what goes to the game at once: the whole
// gain when the slot cannot hold its share, and the slot is then left as it was.
float DepositGain(u32 skillIndex, float share, float points);

// Pays factor x slot into each skill whose amount is above zero, through the saved
// AdvanceSkill, and lowers each slot by exactly what it pays; the amount leaves the slot before
// the game's call, so two releases at once never pay the same points.
void ApplyBufferedExperience(float factor);

// Sets all 18 slots to +0.0.
void ClearExperienceBuffer();

// The held-back experience as one number (rules::HeldBackTotal), read under the guard so that a
// release or a load running meanwhile is seen before or after, never half-way.
float BufferedExperienceTotal();

// The 72-byte memory image, copied whole under the guard so that a save never sees a
// half-updated buffer and a load replaces every slot at once.
void CopyBufferImage(unsigned char (&image)[kBufferImageSize]);
void StoreBufferImage(const unsigned char (&image)[kBufferImageSize]);

// The game's own AdvanceSkill, displaced by the install; null until then.
void SetSavedAdvanceSkill(AdvanceSkillEntry entry);
AdvanceSkillEntry SavedAdvanceSkill();

// Takes the place of the player character class's AdvanceSkill entry.
void AdvanceSkill_Hooked(Actor* actor, u32 skillIndex, float points, u32 arg4, u32 arg5);

} // namespace norvale
