// The names of the 18 buffered skills: the game's internal ones and those its menus show.
#include "rules/rules.h"

namespace norvale::rules {
namespace {

// Position is the slot number, so the order must stay that of the skill indices; a dropped entry
// would still compile and leave a null at the end.
const char* const kSkillNames[kSkillCount] = {
    "OneHanded",  "TwoHanded",   "Marksman",    "Block",    "Smithing",    "HeavyArmor",
    "LightArmor", "Pickpocket",  "Lockpicking", "Sneak",    "Alchemy",     "Speechcraft",
    "Alteration", "Conjuration", "Destruction", "Illusion", "Restoration", "Enchanting",
};

// Runs parallel to kSkillNames: slot 2 is "Marksman" there and "Archery" here.
const char* const kSkillMenuNames[kSkillCount] = {
    "One-handed",  "Two-handed",  "Archery",     "Block",    "Smithing",    "Heavy Armor",
    "Light Armor", "Pickpocket",  "Lockpicking", "Sneak",    "Alchemy",     "Speech",
    "Alteration",  "Conjuration", "Destruction", "Illusion", "Restoration", "Enchanting",
};

} // namespace

const char* SkillName(std::uint32_t skillIndex) {
    // The range test guards the subscript: index 8 reads entry 2, while 5 wraps to 4294967295 and
    // never reaches the table.
    return IsBufferedSkill(skillIndex) ? kSkillNames[skillIndex - kFirstSkill] : nullptr;
}

const char* SkillMenuName(std::uint32_t skillIndex) {
    return IsBufferedSkill(skillIndex) ? kSkillMenuNames[skillIndex - kFirstSkill] : nullptr;
}

} // namespace norvale::rules
