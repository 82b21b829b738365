// The menu framework as the substitute game has it installed: its classes, given to the scripts
// that extend them, its list of mods' menus, and one menu opened and played as a player plays it.
// Written from the framework's documented behaviour, not from its code.
#pragma once

#include "substitute/world/script_machine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace substitute {

// What a slider shows for `value` in `format`: every {n} (n one digit) replaced by the value
// rounded to n decimals, half away from zero, and the whole in capitals as the menu shows an
// option's value ("{0} hours" of 7.0 shows "7 HOURS"). Any other brace is kept as it is.
std::string SliderText(const std::string& format, float value);

class MenuFramework {
  public:
    // What the framework needs of the world around it: where the transcript goes, every script
    // instance of the running quests (and their aliases), and the scripts of the quest that an
    // instance belongs to (for an alias, its quest's own).
    struct Around {
        std::function<void(const std::string& line)> say;
        std::function<std::vector<script::Instance*>()> instances;
        std::function<std::vector<script::Instance*>(const script::Instance* of)> questScripts;
    };
    MenuFramework(const script::Game& game, Around around);
    ~MenuFramework();
    MenuFramework(const MenuFramework&) = delete;
    MenuFramework& operator=(const MenuFramework&) = delete;

    // Whether the player installed the framework: without it the game has none of its classes
    // and no mod configuration menu. Read by the game at its start, as its scripts are.
    void Install(bool installed) { installed_ = installed; }
    bool Installed() const { return installed_; }

    // One of the framework's classes (SKI_QuestBase, SKI_ConfigBase, SKI_PlayerLoadGameAlias, in
    // any letter case); null when it is not installed or `name` is none of them.
    const script::Class* FindClass(const std::string& name) const;
    // A call of a function that one of the framework's classes (`owner`) declares native: the
    // framework's own work, its result in `result`. False for a call of any other class's.
    bool Answer(const script::Class* owner, const std::string& function, script::Instance* self,
                const std::vector<script::Value>& args, script::Value& result);
    // A read-only property of the configuration class that its class gives by value (the option
    // flags, the fill modes, CurrentPage): read into `read`, or refused a value with a line of
    // the script log. False for any other property or instance.
    bool Property(script::Instance* self, const std::string& name, const script::Value* written,
                  script::Value& read);

    // The instances go (a new game, a load, a restart): an open menu closes unseen, and the
    // menus' mod-event registrations are lost, as a load loses them.
    void Forget();
    // The framework's manager is ready, a few seconds after a new game or a load: every menu
    // whose script made its mod-event registrations registers under its ModName, and the game
    // shows "MCM: Registered N new menu(s)." for those not in its list yet.
    void ManagerReady();

    // The player in the game's mod configuration menu. Open lists the registered menus and
    // opens the one registered as `modName` on its page "" (OnConfigOpen, OnPageReset("")); the
    // others act on the open menu's page, by an option's text as the page shows it, and each
    // ends by drawing the page as the player then sees it.
    void Open(const std::string& modName);
    void ChoosePage(const std::string& page);
    void Select(const std::string& option);
    void Slider(const std::string& option, float value);
    void Default(const std::string& option);
    void Highlight(const std::string& option);
    void Close();
    bool IsOpen() const;

  private:
    struct Option;
    struct Page;
    struct Menu;
    struct Classes;

    const script::Class* ConfigClassOf(const script::Instance& self) const;
    bool IsConfig(const script::Instance& self) const;
    script::Value Call(const std::string& function, script::Instance& self,
                       const std::vector<script::Value>& args);
    script::Value AddOption(script::Instance& self, int type,
                            const std::vector<script::Value>& args);
    void SetOption(script::Instance& self, int type, const std::string& function,
                   const std::vector<script::Value>& args);
    void GameReload(script::Instance& self);
    void PlayerLoadGame(script::Instance& alias);
    // Runs an event on `self` as the framework raises it; false when the call stopped.
    bool Raise(script::Instance& self, const std::string& event,
               const std::vector<script::Value>& args, script::Value* result = nullptr);
    void ResetPage(std::string name, int number); // by value: the page it replaces may hold it
    void ResetsAsked();
    Option* Find(const std::string& text);
    Option* OptionOf(std::int32_t id);
    void Draw();
    bool Ready(const char* action);
    std::string Named(const script::Instance& self) const;
    void Say(const std::string& line) const { around_.say(line); }

    const script::Game& game_;
    Around around_;
    std::unique_ptr<Classes> classes_;
    std::unique_ptr<Menu> menu_;               // the open menu, null when none is
    std::vector<script::Instance*> listening_; // made their mod-event registrations since a load
    bool installed_ = true;
    int depth_ = 0; // the framework's calls into scripts, nested
};

} // namespace substitute
