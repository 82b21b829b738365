// The names of the 18 buffered skills, as the log and the inspector print them and as the
// game's menus show them.
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace norvale_rules_test {
namespace {

using norvale::rules::SkillMenuName;
using norvale::rules::SkillName;

// The indices run from 6 to 23 without a gap, and the second test relies on the same range. The
// two names are kept apart because they can differ: index 8 is "Marksman" inside and "Archery" in
// the menus, index 17 "Speechcraft" and "Speech".
const struct {
    std::uint32_t skillIndex;
    const char* name;
    const char* menuName;
} kSkills[] = {
    {6, "OneHanded", "One-handed"},     {7, "TwoHanded", "Two-handed"},
    {8, "Marksman", "Archery"},         {9, "Block", "Block"},
    {10, "Smithing", "Smithing"},       {11, "HeavyArmor", "Heavy Armor"},
    {12, "LightArmor", "Light Armor"},  {13, "Pickpocket", "Pickpocket"},
    {14, "Lockpicking", "Lockpicking"}, {15, "Sneak", "Sneak"},
    {16, "Alchemy", "Alchemy"},         {17, "Speechcraft", "Speech"},
    {18, "Alteration", "Alteration"},   {19, "Conjuration", "Conjuration"},
    {20, "Destruction", "Destruction"}, {21, "Illusion", "Illusion"},
    {22, "Restoration", "Restoration"}, {23, "Enchanting", "Enchanting"},
};

TEST(SkillNames, each_buffered_skill_has_its_two_names) {
    for (const auto& skill : kSkills) {
        SCOPED_TRACE(skill.skillIndex);
        // A missing name ends the whole test at this row, so the rows after it are not checked in
        // that run.
        ASSERT_NE(SkillName(skill.skillIndex), nullptr);
        ASSERT_NE(SkillMenuName(skill.skillIndex), nullptr);
        EXPECT_STREQ(SkillName(skill.skillIndex), skill.name);
        EXPECT_STREQ(SkillMenuName(skill.skillIndex), skill.menuName);
    }
}

TEST(SkillNames, no_other_index_has_a_name) {
    // 5 and 24 are the neighbours of the range on either side; the last two would be negative if
    // the index were taken as signed.
    for (const std::uint32_t skillIndex : {0u, 5u, 24u, 25u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(SkillName(skillIndex), nullptr) << "skill index " << skillIndex;
        EXPECT_EQ(SkillMenuName(skillIndex), nullptr) << "skill index " << skillIndex;
    }
    // The constant seed makes each run draw the same indices. Spread over 32 bits, hardly any draw
    // falls within 6 to 23, so this loop tests the refusals and leaves the names to the table.
    std::mt19937 random(0x4E72766C);
    std::set<std::string> names;
    for (int i = 0; i < 4000000; ++i) {
        const auto skillIndex = static_cast<std::uint32_t>(random());
        const bool buffered = skillIndex >= 6 && skillIndex <= 23;
        // Each side is reduced to a yes or no, so both a missing name and an unexpected one are
        // caught.
        if ((SkillName(skillIndex) != nullptr) != buffered ||
            (SkillMenuName(skillIndex) != nullptr) != buffered) {
            ADD_FAILURE() << "skill index " << skillIndex << " named or not against its range";
            // One failure is enough; a wrong range could otherwise report millions.
            break;
        }
    }
    // The set drops duplicates, so two skills sharing an internal name would leave fewer than 18
    // entries. The menu names are not compared with one another.
    for (std::uint32_t skillIndex = 6; skillIndex <= 23; ++skillIndex) {
        names.insert(SkillName(skillIndex));
    }
    EXPECT_EQ(names.size(), 18u) << "the 18 internal names are not all different";
}

} // namespace
} // namespace norvale_rules_test
