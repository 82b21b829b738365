// The substitute game's world around the plugin: the game plugins and compiled scripts of its
// Data folder, the quests that start with the game and their scripts' instances, the game clock,
// sleep as the game raises it, and the world's part of a saved game.
#pragma once

#include "substitute/game/game.h"
#include "substitute/world/menu_framework.h"
#include "substitute/world/script_machine.h"
#include "substitute/world/world_save.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace companion::esp {
struct AttachedScript;
struct Quest;
} // namespace companion::esp

namespace substitute {

class World {
  public:
    // `transcript` receives each line of what the game did: files read, quests started,
    // script events run, native calls and the script log.
    using Transcript = std::function<void(const std::string& line)>;
    World(Game& host, Transcript transcript);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The game's plugin list: the files of Data\ that the player enabled, in load order.
    void Enable(const std::string& plugin);
    void DisableAll();
    const std::vector<std::string>& Enabled() const { return enabled_; }

    // What the game does at its start: reads each enabled file of Data\ and makes its lists of
    // loaded and light plugins from those it could read. The game's base master Skyrim.esm is
    // loaded first, always, with no file of it in Data\. A missing or unreadable file is not
    // loaded, with a line saying why, and neither is one whose master is neither Skyrim.esm nor
    // a file loaded before it. A record's form id names its file by its top byte, an index into
    // the file's masters and then the file itself; the world keys a quest by that file and its
    // object id (the low 24 bits), as saves do.
    void ReadPlugins();
    // A new game: the clock at its start, and every quest that starts with the game starts; its
    // scripts get OnInit as their instances are made and again as the quest starts, unless the
    // quest runs once. A save that does not hold such a quest starts it the same way. The
    // scripts of a quest's reference aliases get instances as its own do; an alias forced to the
    // player's reference (0x14 of Skyrim.esm) is filled with the player. A script is made with
    // the property values its game plugin gives; one whose class or a parent class is not there
    // is left out, with a line saying why, and the rest runs without it.
    void NewGame();
    // Whether a game is in progress (a new one begun or a save loaded).
    bool Playing() const { return playing_; }
    // A script's call of the global function `className`.`function`, as any script of the game
    // makes it (callstatic): bound through Data\Scripts\<className>.pex or unbound, as the quests'
    // calls are. Returns the call's result.
    script::Value CallGlobal(const std::string& className, const std::string& function,
                             const std::vector<script::Value>& args);

    // The player sleeps `hours`, woken after `hoursSlept` (the whole sleep when not
    // interrupted): OnSleepStart(start, desired end) on every form registered for sleep, the
    // clock moved by the hours slept, then OnSleepStop(interrupted).
    void Sleep(float hours, bool interrupted, float hoursSlept);
    // The end of a sleep whose start no script heard (it began before the quest was there):
    // OnSleepStop(interrupted) alone, the clock where it is.
    void SleepStopOnly(bool interrupted);
    // The player waits: the clock moves, no script hears of it.
    void Wait(float hours);
    // The game clock in days since the game began.
    double Clock() const { return clock_; }

    // The world's part of a save: the clock, the quests that run and their scripts' instances
    // with their states, variables and sleep registrations; as text, in world_save.h's form.
    WorldSave Saved() const;
    void Save(std::ostream& out) const;
    // Reads what Save wrote, then loads it. False, with a line saying why and nothing of the save
    // taken (the world as it was), when the text does not hold all it announces or Refusal
    // refuses it.
    bool Load(std::istream& in, std::string* why);
    // Why the game would not load a save read whole: a variable of a script it holds holding a
    // value of another kind than its compiled script declares it (a Bool holding a String or an
    // Int, a Float an object), which no game writes. Empty when it loads.
    std::string Refusal(const WorldSave& save);
    // Loads a save read whole that Refusal took: the clock, the quests it holds with their
    // aliases' scripts, and the scripts their game plugins attach that the save did not hold yet
    // (made now, with their OnInit); then OnPlayerLoadGame() on the scripts of every alias of
    // those quests filled with the player; then every quest that starts with the game and that
    // the save did not hold yet starts. What the game drops as it loads is dropped with a line
    // saying so: a quest of a game plugin that is not loaded or holds no such quest, an alias its
    // quest no longer has, a script whose class or a parent class is not there, a variable its
    // compiled script no longer declares.
    void Load(const WorldSave& save);

    // For tests: whether the quest of this editor id runs and is registered for sleep, and a
    // variable of one of its scripts or of its aliases' scripts (none when there is no such
    // instance or variable).
    bool Running(const std::string& quest) const;
    bool RegisteredForSleep(const std::string& quest) const;
    script::Value Variable(const std::string& quest, const std::string& scriptName,
                           const std::string& variable) const;

    // The menu framework as the player installed it (or not), and the game's mod configuration
    // menu that it makes (menu_framework.h).
    MenuFramework& Menus() { return *menus_; }

  private:
    struct Holder;
    struct Alias;
    struct Quest;
    struct Loaded;
    // An instance made as its quest starts or a save loads, whose OnInit is due.
    struct Made {
        script::Instance* instance;
        const Quest* quest;
        const Alias* alias; // null for a script of the quest itself
    };

    void ResetQuests();
    void ReadQuest(const std::string& file, const std::vector<std::string>& files,
                   const companion::esp::Quest& record);
    void StartQuest(Quest& quest, bool fromSave);
    // An instance of the attached script for `holder` (the quest or one of its aliases), with
    // the properties its game plugin gives; null, after a line saying why, when its class or a
    // parent class is not there.
    script::Instance* Bind(const companion::esp::AttachedScript& attached, Holder& holder,
                           const Quest& quest, const Alias* alias);
    void SetProperties(const companion::esp::AttachedScript& attached, script::Instance& instance,
                       const Quest& quest, const std::string& of);
    // Why a script of `cls` is not bound to its form: a parent up its class's chain that is
    // neither the game's, nor the menu framework's when it is installed, nor in Data\Scripts.
    // Empty when it is bound.
    std::string MissingParent(const script::Class& cls);
    void Restore(Holder& holder, const Quest& quest, const Alias* alias,
                 const std::vector<WorldSave::Script>& saved, std::vector<Made>& made);
    void RunOnInit(const Made& made);
    // `event` on every script of `holder` that has it.
    void Send(Holder& holder, const Quest& quest, const Alias* alias, const std::string& event,
              const std::vector<script::Value>& args);
    void Raise(const std::string& event, const std::vector<script::Value>& args);
    const script::Class* FindClass(const std::string& name);
    script::Value Native(const std::string& className, const std::string& function,
                         const companion::pex::Function* declared, const script::Class* owner,
                         script::Instance* self, const std::vector<script::Value>& args);
    script::Value CallPlugin(const std::string& className, const std::string& function,
                             const companion::pex::Function* declared, const script::Class* owner,
                             const std::vector<script::Value>& args);
    // The quest an instance belongs to (its own script's, or one of its aliases'), and what it is
    // attached to; null for none.
    Quest* QuestOf(const script::Instance* instance);
    Holder* HolderOf(const script::Instance* instance);
    // Whether `instance` has `event`: its class or a parent declares it.
    bool Hears(const script::Instance& instance, const std::string& event);
    // The quest of the game's plugins that a save's quest stands for; null, with why, when none
    // is loaded.
    Quest* QuestSaved(const WorldSave::Quest& saved, std::string* why = nullptr);
    const Quest* FindQuest(const std::string& editorId) const;
    void Say(const std::string& line) const { transcript_(line); }

    Game& host_; // the game the host loaded the plugin into
    Transcript transcript_;
    script::Game game_;
    std::vector<std::string> enabled_;
    std::vector<std::unique_ptr<Quest>> quests_;
    // The game plugins loaded, in load order, the base master first.
    std::vector<std::string> loaded_;
    // Every class file looked for, found or not, by lowercase name.
    std::map<std::string, std::unique_ptr<Loaded>> classes_;
    double clock_ = 0.0;
    bool playing_ = false;
    std::unique_ptr<MenuFramework> menus_;
};

} // namespace substitute
