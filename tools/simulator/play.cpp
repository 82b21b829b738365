// The session behind norvale_play: the substitute host and game with the real DLL in them, the
// character's tallies per skill, the saves, and the report of each line.
#include "play.h"

#include "files.h"
#include "log_follower.h"

#include "companion/text/text.h"
#include "substitute/host/process.h"
#include "substitute/host/substitute.h"
#include "substitute/world/world.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace norvale_play {
namespace {

// The save the table's column of held-back experience is read from, as norvale_inspect reads it.
constexpr const char* kProbeSave = "norvale_play-held-back.ess";

// The first line of a save: its format, so that a save cut anywhere, right after the character's
// tallies too, is damage. A save without it is of the two earlier formats: the tallies alone, or
// the tallies and then the world's part.
constexpr const char* kSaveHeading = "norvale_play save 3";

// What the game has seen of one of the player's skills.
struct Tally {
    double earned = 0.0;   // points of the gains raised by the scenario
    double atOnce = 0.0;   // points the game's AdvanceSkill received during those gains
    double released = 0.0; // points it received during sleeps
};

class Session {
  public:
    explicit Session(const PlayOptions& options)
        : options_(options), out_(options.report),
          world_(host_, [this](const std::string& line) { ShowGameLine(line); }) {
        host_.Config().runtimeVersion = options.runtime;
    }

    int Play(const Scenario& scenario) {
        for (const Command& c : scenario.commands) {
            std::fprintf(out_, "line %d: %s\n", c.line, c.text.c_str());
            if (!Run(c)) {
                return 3;
            }
            ShowNewLogLines("");
            std::fflush(out_);
        }
        std::fprintf(out_, "at the end:\n");
        if (!Table()) {
            return 3;
        }
        if (GetFileAttributesA("Saves") != INVALID_FILE_ATTRIBUTES) {
            std::fprintf(out_, "saves: %s\n", WhereIs("Saves").c_str());
        }
        if (options_.stdoutRedirected) {
            std::fprintf(out_,
                         "the plugin's echo of each log line (the game's standard "
                         "output): %s\n",
                         WhereIs("stdout.txt").c_str());
        }
        host_.UnloadPlugin();
        return 0;
    }

  private:
    bool Run(const Command& c) {
        switch (c.op) {
        case Op::Ini:
            return Ini(c);
        case Op::Set:
            return Set(c);
        case Op::Plugin:
            world_.Enable(c.name);
            return LoadOrder();
        case Op::NoPlugin:
            world_.DisableAll();
            return LoadOrder();
        case Op::Start:
            return Start();
        case Op::Restart:
            std::fprintf(out_, "  %sthe game starts again\n",
                         host_.PluginModule() != nullptr ? "the plugin is unloaded (FreeLibrary); "
                                                         : "");
            host_.UnloadPlugin();
            ShowNewLogLines(""); // what is left, before the new start empties the file
            return Start();
        case Op::DataLoaded:
            return DataLoaded();
        case Op::Gain:
            return Gain(c);
        case Op::Console:
            host_.SetMenuOpen("Console", c.flag);
            std::fprintf(out_, "  the console menu is %s\n", c.flag ? "open" : "closed");
            return true;
        case Op::Sleep:
            return Sleep(c);
        case Op::Wait:
            EnsureGame();
            world_.Wait(c.amount);
            return true;
        case Op::Flush:
            return Flush(c);
        case Op::Clear:
            return Clear();
        case Op::Save:
            return Save(c.name);
        case Op::Load:
            return Load(c.name);
        case Op::Table:
            return Table();
        case Op::Menu:
            return Menu(c);
        }
        return true;
    }

    // The player in the game's mod configuration menu, on Norvale's menu: what the world's menu
    // framework does with each action, and the page as the player then sees it.
    bool Menu(const Command& c) {
        substitute::MenuFramework& menus = world_.Menus();
        switch (c.menu) {
        case MenuAction::Framework:
            // The game finds the framework's scripts as it finds every script: at its start.
            framework_ = c.flag;
            std::fprintf(out_, "  the menu framework is %s%s\n",
                         c.flag ? "installed" : "not installed",
                         running_ ? " (the game finds its scripts at its next start)" : "");
            return true;
        case MenuAction::Open:
            EnsureGame();
            menus.Open("Norvale");
            return true;
        case MenuAction::Page:
            menus.ChoosePage(c.name);
            return true;
        case MenuAction::Select:
            menus.Select(c.name);
            return true;
        case MenuAction::Slider:
            menus.Slider(c.name, c.amount);
            return true;
        case MenuAction::Default:
            menus.Default(c.name);
            return true;
        case MenuAction::Highlight:
            menus.Highlight(c.name);
            return true;
        case MenuAction::Close:
            menus.Close();
            return true;
        }
        return true;
    }

    bool Ini(const Command& c) {
        MakeFolders(kSettingsFile);
        if (c.name.empty()) {
            DeleteFileA(kSettingsFile);
            std::fprintf(out_, "  no settings file: the plugin will use its built-in defaults\n");
        } else if (!CopyFileA(c.name.c_str(), kSettingsFile, FALSE)) {
            std::fprintf(stderr, "norvale_play: cannot copy %s to %s\n", c.name.c_str(),
                         kSettingsFile);
            return false;
        } else {
            std::fprintf(out_, "  %s copied from %s\n", kSettingsFile, c.name.c_str());
        }
        NextStartNote();
        return true;
    }

    bool Set(const Command& c) {
        MakeFolders(kSettingsFile);
        const std::string path = FullPath(kSettingsFile);
        if (!WritePrivateProfileStringA("General", c.name.c_str(), c.value.c_str(), path.c_str())) {
            std::fprintf(stderr, "norvale_play: cannot write %s\n", path.c_str());
            return false;
        }
        std::fprintf(out_, "  %s: %s=%s\n", kSettingsFile, c.name.c_str(), c.value.c_str());
        NextStartNote();
        return true;
    }

    void NextStartNote() {
        if (running_) {
            std::fprintf(out_, "  (the plugin reads it at the next start of the game)\n");
        }
    }

    bool LoadOrder() {
        std::string names;
        for (const std::string& p : world_.Enabled()) {
            names += " " + companion::text::ShownName(p);
        }
        std::fprintf(out_, "  plugin list:%s%s\n", names.empty() ? " (empty)" : names.c_str(),
                     running_ ? " (the game reads it at its next start)" : "");
        return true;
    }

    bool Start() {
        ShowSettings();
        if (!FileExists(options_.dll)) {
            // As the host does: no plugin file, no plugin; the game runs on without it.
            std::fprintf(out_, "  the host finds no %s: it loads no plugin\n", kPluginFile);
            running_ = true;
            return ReadGamePlugins();
        }
        if (!host_.LoadPlugin(options_.dll.c_str())) {
            std::fprintf(stderr, "norvale_play: %s\n", host_.LastError().c_str());
            return false;
        }
        log_.Restart();
        ShowVersion();
        bool accepted = true;
        if (host_.Queries()) {
            accepted = host_.Query();
            const norvale::PluginInfo& info = host_.Info();
            std::fprintf(out_, "  the host's query: %s; the plugin calls itself %s, version %u\n",
                         accepted ? "accepted" : "REFUSED",
                         companion::text::Quoted(info.name != nullptr ? info.name : "").c_str(),
                         info.version);
        } else {
            std::fprintf(out_, "  the later host read the DLL's version record and accepted it; "
                               "it calls only SKSEPlugin_Load\n");
        }
        if (accepted && host_.Load()) {
            host_.RegisterPapyrus();
            std::fprintf(out_, "  SKSEPlugin_Load done; the script functions are registered\n");
        } else if (accepted) {
            std::fprintf(out_, "  SKSEPlugin_Load REFUSED; the host unloaded the DLL\n");
        }
        running_ = true;
        log_.Find();
        ShowNewLogLines("");
        return ReadGamePlugins();
    }

    // The game reads its game plugins after the host has loaded its own, and waits at its main
    // menu: the player begins a new game or loads a save.
    bool ReadGamePlugins() {
        world_.Menus().Install(framework_);
        world_.ReadPlugins();
        std::fprintf(out_, "  the game is at its main menu: a new game begins at the first gain, "
                           "sleep, wait, flush, clear, save or menu, unless a load comes "
                           "first\n");
        return true;
    }

    void ShowSettings() {
        const std::string path = FullPath(kSettingsFile);
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::fprintf(out_, "  no settings file: the plugin uses its built-in defaults\n");
            return;
        }
        std::string line;
        for (const char* key : substitute::kSettingsKeys) {
            char value[64];
            GetPrivateProfileStringA("General", key, "\x01", value, sizeof value, path.c_str());
            line += std::string("  ") + key + "=" +
                    (std::strcmp(value, "\x01") == 0 ? "(missing: default)" : value);
        }
        std::fprintf(out_, "  %s says:%s\n", kSettingsFile, line.c_str());
    }

    void ShowVersion() {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(options_.dll.c_str(), &ignored);
        std::vector<unsigned char> data(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        char* description = nullptr;
        UINT length = 0;
        if (size == 0 || !GetFileVersionInfoA(options_.dll.c_str(), 0, size, data.data()) ||
            !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
            !VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                            reinterpret_cast<void**>(&description), &length)) {
            std::fprintf(out_, "  %s: no version resource\n", options_.dll.c_str());
            return;
        }
        std::fprintf(out_, "  loaded %s: file version %lu.%lu.%lu.%lu, %s\n", options_.dll.c_str(),
                     fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                     fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                     companion::text::Quoted(description).c_str());
    }

    bool DataLoaded() {
        host_.DataLoaded();
        const bool installed =
            *host_.AdvanceSkillSlot() != reinterpret_cast<const void*>(host_.GameAdvanceSkill());
        std::fprintf(out_, "  the player's AdvanceSkill entry %s\n",
                     installed ? "now leads to the plugin"
                               : "still leads to the game: nothing will be held back");
        return true;
    }

    // A game begins when the player first plays in it, unless a save was loaded before. Its
    // character is a new one: the tallies of one played before the restart are not its own.
    void EnsureGame() {
        if (world_.Playing()) {
            return;
        }
        world_.NewGame();
        bool any = false;
        for (Tally& t : tallies_) {
            any = any || t.earned != 0.0 || t.atOnce != 0.0 || t.released != 0.0;
            t = Tally{};
        }
        if (any) {
            std::fprintf(out_, "  the new game's character has earned nothing yet: the table "
                               "starts again from zero\n");
        }
    }

    bool Gain(const Command& c) {
        EnsureGame();
        norvale::Actor* actor = c.flag ? host_.OtherActor() : host_.Player();
        for (int i = 0; i < c.count; ++i) {
            host_.GainSkill(actor, c.skill, c.amount);
        }
        const double raised = static_cast<double>(c.amount) * c.count;
        const double received = TakeGains(actor, c.skill);
        const char* name = SkillName(c.skill);
        if (c.flag) {
            std::fprintf(out_, "  another actor's %s (%u): %.2f raised, %.2f reached the skill\n",
                         name != nullptr ? name : "skill", c.skill, raised, received);
            return true;
        }
        if (name == nullptr) {
            std::fprintf(out_, "  skill %u, not one of the 18: %.2f earned, %.2f reached it\n",
                         c.skill, raised, received);
            return true;
        }
        Tally& t = tallies_[c.skill - kFirstSkill];
        t.earned += raised;
        t.atOnce += received;
        std::fprintf(out_, "  %s (%u): %.2f earned, %.2f reached the skill at once\n", name,
                     c.skill, raised, received);
        return true;
    }

    // What the game's AdvanceSkill received for `actor` and `skill` since the last look.
    double TakeGains(const norvale::Actor* actor, std::uint32_t skill) {
        double sum = 0.0;
        for (const substitute::SkillGain& g : host_.Gains()) {
            if (g.actor == actor && g.skillIndex == skill) {
                sum += static_cast<double>(g.points);
            }
        }
        host_.ClearGains();
        return sum;
    }

    // What the game's AdvanceSkill received for the player's 18 skills since the last look,
    // counted as released by a sleep.
    double TakeReleased() {
        double total = 0.0;
        for (const substitute::SkillGain& g : host_.Gains()) {
            if (g.actor == host_.Player() && SkillName(g.skillIndex) != nullptr) {
                tallies_[g.skillIndex - kFirstSkill].released += static_cast<double>(g.points);
                total += static_cast<double>(g.points);
            }
        }
        host_.ClearGains();
        return total;
    }

    bool Sleep(const Command& c) {
        EnsureGame();
        world_.Sleep(c.amount, c.flag, c.after);
        const double total = TakeReleased();
        ShowNewLogLines("");
        std::fprintf(out_, "  the sleep gave back %.2f points\n", total);
        return Table();
    }

    // What the command stands for: a script's call of the class Norvale's global native, bound
    // through Data\Scripts\Norvale.pex as the quest's own call is, or unbound.
    bool Flush(const Command& c) {
        EnsureGame();
        const float days = c.amount / 24.0f;
        world_.CallGlobal(
            "Norvale", "FlushBufferedExperience",
            {substitute::script::Value::Float(days), substitute::script::Value::Bool(c.flag)});
        const double total = TakeReleased();
        ShowNewLogLines("");
        std::fprintf(out_, "  FlushBufferedExperience(%.7g days, %s) gave back %.2f points\n",
                     static_cast<double>(days), c.flag ? "interrupted" : "not interrupted", total);
        return Table();
    }

    bool Clear() {
        EnsureGame();
        world_.CallGlobal("Norvale", "ClearBufferedExperience", {});
        return true;
    }

    // A save is the game's part, Saves\<name>.ess (here the character's tallies), and the
    // host's co-save beside it, Saves\<name>.skse.
    static std::string SavePath(const std::string& name) { return "Saves\\" + name + ".ess"; }

    // A save that is not written whole stops the play: what follows it would be played on a
    // save that is not there.
    bool Save(const std::string& name) {
        EnsureGame();
        const std::string path = SavePath(name);
        std::string why = MakeFolders(path);
        if (why.empty() && !host_.SaveGame(path)) {
            why = "the host could not write its co-save " + substitute::CosavePath(path);
        }
        if (why.empty()) {
            std::ostringstream text;
            text.precision(17);
            text << kSaveHeading << '\n';
            for (const Tally& t : tallies_) {
                text << t.earned << ' ' << t.atOnce << ' ' << t.released << '\n';
            }
            world_.Save(text);
            why = WriteTextFile(path, text.str());
        }
        if (!why.empty()) {
            std::fprintf(stderr, "norvale_play: cannot save to Saves\\%s: %s\n", name.c_str(),
                         why.c_str());
            return false;
        }
        std::size_t bytes = 0;
        const std::vector<substitute::Record> records = host_.SavedRecords();
        for (const substitute::Record& r : records) {
            bytes += r.data.size();
        }
        std::fprintf(out_,
                     "  saved to Saves\\%s: the plugin wrote %zu co-save record(s), %zu "
                     "bytes\n",
                     name.c_str(), records.size(), bytes);
        std::fprintf(out_, "  co-save: %s\n", WhereIs(substitute::CosavePath(path)).c_str());
        return true;
    }

    // The whole save is read before anything of it is taken: one that does not read back (a
    // tally that is not three numbers, a world's part that does not hold what it announces or
    // that the game's scripts cannot hold) is refused whole, its co-save with it, and the game
    // goes on as it was. A damaged co-save is the host's to read as it reads one: the game loads
    // its save, and the report says what the host found and what it handed the plugin.
    bool Load(const std::string& name) {
        bool opened = false;
        const std::vector<unsigned char> bytes = substitute::ReadWholeFile(SavePath(name), &opened);
        Tally read[kSkillCount];
        substitute::WorldSave world;
        std::string why = opened ? ReadSave(std::string(bytes.begin(), bytes.end()), read, world)
                                 : "there is no " + SavePath(name);
        if (why.empty()) {
            if (const std::string refusal = world_.Refusal(world); !refusal.empty()) {
                why = "the world's part of the save cannot be loaded: " + refusal;
            }
        }
        if (!why.empty()) {
            std::fprintf(out_, "  Saves\\%s is refused: %s; nothing of it is loaded\n",
                         name.c_str(), why.c_str());
            return true;
        }
        ShowCosave(SavePath(name));
        host_.LoadGame(SavePath(name));
        std::copy(std::begin(read), std::end(read), std::begin(tallies_));
        world_.Load(world);
        std::fprintf(out_, "  loaded Saves\\%s: the character's tallies are those of the save\n",
                     name.c_str());
        return true;
    }

    // A save's text as Save writes it, read whole into `tallies` and `world`: empty, or why it is
    // not what Save writes.
    static std::string ReadSave(const std::string& text, Tally (&tallies)[kSkillCount],
                                substitute::WorldSave& world) {
        std::istringstream in(text);
        std::string line;
        const bool headed = std::getline(in, line) && Unended(line) == kSaveHeading;
        if (!headed) {
            // A save of an earlier format: its first line is its first tally.
            in.clear();
            in.seekg(0);
        }
        for (std::uint32_t k = 0; k < kSkillCount; ++k) {
            if (!std::getline(in, line) || !ReadTally(Unended(line), tallies[k])) {
                return "the character's tally line " + std::to_string(k + 1) +
                       " is not three numbers";
            }
        }
        std::string why;
        if (!substitute::ReadWorldSave(in, world, &why)) {
            return "the world's part of the save cannot be read: " + why;
        }
        if (headed && !world.held) {
            return "it ends after the character's tallies, where the world's part is due";
        }
        return "";
    }

    // A line without the carriage return of its Windows line end.
    static std::string Unended(const std::string& line) {
        return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    }

    // A tally line as Save writes it: three numbers, one space between each, and nothing else.
    static bool ReadTally(const std::string& line, Tally& t) {
        std::size_t at = 0;
        for (double* field : {&t.earned, &t.atOnce, &t.released}) {
            const std::size_t space = field == &t.released ? line.size() : line.find(' ', at);
            if (space == std::string::npos) {
                return false;
            }
            const std::optional<double> number = Number(line.substr(at, space - at));
            if (!number) {
                return false;
            }
            *field = *number;
            at = space + 1;
        }
        return true;
    }

    // A number as the stream writes a double: an optional minus, digits, an optional point and
    // digits, an optional exponent, and finite. Not strtod's wider choice (hexadecimal, "nan",
    // "inf", a plus sign, leading spaces), which no save holds.
    static std::optional<double> Number(const std::string& word) {
        std::size_t at = word.size() > 1 && word[0] == '-' ? 1 : 0;
        const auto digits = [&]() {
            const std::size_t from = at;
            while (at < word.size() && word[at] >= '0' && word[at] <= '9') {
                ++at;
            }
            return at > from;
        };
        bool sound = digits();
        if (sound && at < word.size() && word[at] == '.') {
            ++at;
            sound = digits();
        }
        if (sound && at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
            ++at;
            at += at < word.size() && (word[at] == '+' || word[at] == '-') ? 1 : 0;
            sound = digits();
        }
        if (!sound || at != word.size()) {
            return std::nullopt;
        }
        const double value = std::strtod(word.c_str(), nullptr);
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }

    // What the host finds in a co-save that is not whole, and what it hands the plugin of it, as
    // norvale_inspect reads the file; nothing for a sound one.
    void ShowCosave(const std::string& savePath) {
        const std::string path = substitute::CosavePath(savePath);
        bool opened = false;
        const std::vector<unsigned char> bytes = substitute::ReadWholeFile(path, &opened);
        if (!opened) {
            std::fprintf(out_, "  there is no co-save %s: the host hands the plugin nothing\n",
                         path.c_str());
            return;
        }
        const norvale_inspect::Reading reading = norvale_inspect::Read(bytes);
        if (!reading.Damaged() && reading.outcome != norvale_inspect::Outcome::Empty &&
            reading.outcome != norvale_inspect::Outcome::Refused) {
            return;
        }
        for (const std::string& line : norvale_inspect::Faults(reading)) {
            std::fprintf(out_, "  the co-save %s %s\n", path.c_str(), line.c_str());
        }
        for (const std::string& line : norvale_inspect::Handed(reading)) {
            std::fprintf(out_, "  what the plugin got: %s\n", line.c_str());
        }
    }

    // The plugin's own buffer: what its save callback writes into a co-save, read back from the
    // file by norvale_inspect's reader.
    std::optional<std::vector<float>> HeldBack() {
        const std::string cosave = substitute::CosavePath(kProbeSave);
        if (!host_.SaveGame(kProbeSave)) {
            std::fprintf(stderr,
                         "norvale_play: cannot read the plugin's buffer for the table: the host "
                         "could not write the co-save %s\n",
                         cosave.c_str());
            return std::nullopt;
        }
        const norvale_inspect::Reading reading =
            norvale_inspect::Read(substitute::ReadWholeFile(cosave));
        DeleteFileA(cosave.c_str());
        std::vector<float> slots(kSkillCount, 0.0f);
        if (reading.loaded) {
            std::copy(reading.slots.begin(), reading.slots.end(), slots.begin());
        }
        return slots;
    }

    // False when the table cannot be made: the plugin's buffer could not be read.
    bool Table() {
        const std::optional<std::vector<float>> probe = HeldBack();
        if (!probe) {
            return false;
        }
        const std::vector<float>& held = *probe;
        std::fprintf(out_, "  %-27s %10s %10s %10s %10s %10s\n", "skill", "earned", "at once",
                     "released", "held back", "lost");
        Tally sum;
        double lostSum = 0.0;
        bool owed = false;
        for (std::uint32_t k = 0; k < kSkillCount; ++k) {
            const Tally& t = tallies_[k];
            // As norvale_inspect shows it: a slot of -0.0 that a loaded co-save kept is "0.00".
            const char* note = nullptr;
            const double lost = Lost(t, held[k]);
            std::fprintf(out_, "  %2u %-24s %10.2f %10.2f %10.2f %10s %10.2f\n", k + kFirstSkill,
                         norvale_inspect::SkillLabel(k + kFirstSkill).c_str(), t.earned, t.atOnce,
                         t.released, norvale_inspect::Shown(held[k], &note).c_str(), lost);
            sum.earned += t.earned;
            sum.atOnce += t.atOnce;
            sum.released += t.released;
            lostSum += lost;
            owed = owed || norvale::rules::MeaningOf(held[k]) == norvale::rules::SlotMeaning::Owed;
        }
        // The held-back total is norvale_inspect's: what sleeps can still pay, by the plugin's
        // own rule of the total, the owed slots left out.
        const double heldSum =
            norvale::rules::SumOfSlots(held.data(), norvale::rules::OwedSlots::LeftOut);
        std::fprintf(out_, "  %-27s %10.2f %10.2f %10.2f %10s %10.2f\n", "all 18", sum.earned,
                     sum.atOnce, sum.released, norvale_inspect::Amount(heldSum).c_str(), lostSum);
        ShowNewLogLines("(the table's read) ");
        std::fprintf(out_, "  held back: the plugin's own buffer, in the co-save its save callback "
                           "writes, read as norvale_inspect reads it\n");
        if (owed) {
            std::fprintf(out_, "  owed: a skill held back below zero is owed experience (its next "
                               "gains fill it first); the total of all 18 leaves it out, as "
                               "norvale_inspect does: it is what sleeps can still pay\n");
        }
        if (lostSum != 0.0) {
            std::fprintf(out_, "  lost: earned, never given to the skill and not held back now: "
                               "dropped by ClearBufferedExperience, or held by the plugin before "
                               "a restart (a save made before holds them), or not in a loaded "
                               "save's co-save\n");
        }
        if (host_.PluginModule() != nullptr) {
            log_.Find();
        }
        if (log_.Name().empty() && host_.PluginModule() == nullptr) {
            std::fprintf(out_, "  log: none, no plugin is loaded\n");
        } else if (log_.Name().empty()) {
            std::fprintf(out_, "  log: the plugin could not open a log file; its lines went to "
                               "standard output only\n");
        } else {
            std::fprintf(out_, "  log: %s\n", WhereIs(log_.Name()).c_str());
        }
        return true;
    }

    // What the plugin no longer holds of a skill's earned points and the skill never received;
    // under half a hundredth, what the sums' rounding leaves, is none.
    static double Lost(const Tally& t, float held) {
        const double lost = t.earned - t.atOnce - t.released - static_cast<double>(held);
        return std::fabs(lost) < 0.005 ? 0.0 : lost;
    }

    // A line of what the game did, after the plugin's log lines that came before it.
    void ShowGameLine(const std::string& line) {
        ShowNewLogLines("");
        std::fprintf(out_, "  game | %s\n", line.c_str());
    }

    void ShowNewLogLines(const char* label) {
        for (const auto& [line, repeats] : log_.NewLines()) {
            std::fprintf(out_, "  log %s| %s", label, line.c_str());
            if (repeats > 1) {
                std::fprintf(out_, "   (%d times)", repeats);
            }
            std::fprintf(out_, "\n");
        }
    }

    PlayOptions options_;
    std::FILE* out_;
    substitute::Substitute host_;
    substitute::World world_;
    Tally tallies_[kSkillCount];
    bool running_ = false;
    bool framework_ = true; // the player installed the menu framework
    LogFollower log_;
};

} // namespace

int PlayScenario(const Scenario& scenario, const PlayOptions& options) {
    Session session(options);
    return session.Play(scenario);
}

} // namespace norvale_play
