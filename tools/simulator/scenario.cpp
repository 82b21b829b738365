// Reads a scenario file whole and checks every line before anything is played.
#include "scenario.h"

#include "files.h"

#include "companion/text/text.h"
#include "substitute/host/process.h"

#include <windows.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

namespace norvale_play {
namespace {

// Shown when a line's first word is no known command. It is kept by hand beside the chain in
// Reader::Read, so a new command has to be added in both places.
const char* const kCommandList = "ini, set, plugin, no-plugin, start, data-loaded, gain, "
                                 "console, sleep, wait, flush, clear, save, load, restart, "
                                 "table or menu";

// Thrown by the parsing helpers and caught in ReadScenario, which puts "path:line: expected " in
// front. The text therefore names what should have stood there, usually followed by ", not" and
// the word that was found.
struct Fail {
    std::string what;
};

// Takes a word only when strtof consumes all of it: "2.5" gives 2.5, "2.5h" stops at the h and
// gives nothing. Negative numbers pass; callers that need a range check it themselves.
std::optional<float> Number(const std::string& text) {
    // strtof on an empty string converts nothing and leaves end at the terminator, so without this
    // test a quoted "" would read as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // The finite test refuses "inf" and "nan", which strtof accepts, as well as a number too large
    // for a float, which it returns as infinity.
    if (*end != '\0' || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Tries the skill names first and then a plain decimal index. A name gives kFirstSkill plus its
// position; an index from 0 to 255 is returned as written, even when it lies outside the named
// skills.
std::optional<std::uint32_t> Skill(const std::string& text) {
    for (std::uint32_t k = 0; k < kSkillCount; ++k) {
        if (companion::text::SameName(text, SkillName(kFirstSkill + k))) {
            return kFirstSkill + k;
        }
    }
    // Three digits at most keep strtoul far from overflow and leave just 256 to 999 for the check
    // below. Signs and spaces are refused here, since strtoul would accept them.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long index = std::strtoul(text.c_str(), nullptr, 10);
    if (index > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(index);
}

// The name becomes part of a file path in ReadSave, so separators, colons and spaces are refused,
// and so are the two names that mean a directory.
bool SaveName(const std::string& text) {
    if (text.empty() || text == "." || text == "..") {
        return false;
    }
    for (char c : text) {
        // The cast matters: isalnum is undefined for a negative value, which a plain char can hold
        // for a byte above 127.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
            return false;
        }
    }
    return true;
}

// The result has no trailing separator, so ReadIni adds one when it joins a path: a full path of
// C:\runs\a.txt gives C:\runs.
std::string FolderOf(const std::string& path) {
    const std::string full = FullPath(path);
    const std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

bool IsAbsolute(const std::string& path) {
    return (path.size() > 1 && path[1] == ':') ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

// count is the number of words the line may have, the command included. With "start now", a count
// of 1 makes words[1], "now", the first word too many and the one reported.
void NoMore(const std::vector<std::string>& words, std::size_t count, const std::string& after) {
    if (words.size() > count) {
        throw Fail{"nothing more after " + after + ", not \"" + words[count] + "\""};
    }
}

// Here what is the entire message for a missing word, so callers phrase it as the thing expected.
std::string Word(const std::vector<std::string>& words, std::size_t at, const std::string& what) {
    if (words.size() <= at) {
        throw Fail{what};
    }
    return words[at];
}

// The last word of `<after> <first|second>`, the word at `at`: one of the two.
std::string OneOf(const std::vector<std::string>& words, std::size_t at, const std::string& first,
                  const std::string& second, const std::string& after) {
    const std::string what = first + " or " + second + " after " + after;
    std::string state = Word(words, at, what);
    if (state != first && state != second) {
        throw Fail{what + ", not \"" + state + "\""};
    }
    // Both accepted words end the line, so callers need no NoMore of their own.
    NoMore(words, at + 1, after + " " + state);
    return state;
}

// Turns the words of one line into a Command while tracking what the scenario has done so far:
// whether the game was started, whether its menu is open and which saves were made. One Reader
// must therefore see all lines in file order. Some methods change this state before a later check
// throws, which does no harm because ReadScenario stops at the first Fail.
class Reader {
  public:
    Reader(std::string folder, std::string savesFolder)
        : folder_(std::move(folder)), savesFolder_(std::move(savesFolder)) {}

    // Expects at least one word; ReadScenario skips lines that have none. The line's own form is
    // checked first and its place in the scenario afterwards, so a malformed "gain" before "start"
    // is reported for its form.
    Command Read(const std::vector<std::string>& w) {
        Command c{};
        const std::string& op = w[0];
        if (op == "ini") {
            ReadIni(w, c);
        } else if (op == "set") {
            ReadSet(w, c);
        } else if (op == "plugin") {
            c.op = Op::Plugin;
            c.name = Word(w, 1, "a game plugin's file name after plugin, e.g. Norvale.esp");
            NoMore(w, 2, "the game plugin's file name");
        } else if (op == "no-plugin") {
            Simple(w, c, Op::NoPlugin);
        } else if (op == "start") {
            // started_ stays set across a restart, so a second start is refused there too.
            if (started_) {
                throw Fail{"restart to start the game again (start comes once)"};
            }
            Simple(w, c, Op::Start);
            started_ = true;
        } else if (op == "restart") {
            Simple(w, c, Op::Restart);
        } else if (op == "data-loaded") {
            Simple(w, c, Op::DataLoaded);
        } else if (op == "gain") {
            ReadGain(w, c);
        } else if (op == "console") {
            c.op = Op::Console;
            c.flag = OneOf(w, 1, "open", "close", "console") == "open";
        } else if (op == "sleep") {
            ReadSleep(w, c);
        } else if (op == "flush") {
            ReadFlush(w, c);
        } else if (op == "wait") {
            c.op = Op::Wait;
            c.amount = Hours(w, "wait");
            NoMore(w, 2, "the hours");
        } else if (op == "clear") {
            Simple(w, c, Op::Clear);
        } else if (op == "save" || op == "load") {
            ReadSave(w, c, op == "save");
        } else if (op == "table") {
            Simple(w, c, Op::Table);
        } else if (op == "menu") {
            ReadMenu(w, c);
        } else {
            throw Fail{"a command (" + std::string(kCommandList) + "), not \"" + op + "\""};
        }
        // Lists the commands that may come before start; a newly added Op counts as needing the
        // game until it is named here.
        const bool needsGame = c.op != Op::Ini && c.op != Op::Set && c.op != Op::Plugin &&
                               c.op != Op::NoPlugin && c.op != Op::Start;
        // The menu action has a meaning only when the op is Menu, hence both tests. Setting the
        // framework present or absent is allowed before start, unlike the other menu lines.
        const bool framework = c.op == Op::Menu && c.menu == MenuAction::Framework;
        if (needsGame && !framework && !started_) {
            throw Fail{"start before " + op + " (the game is not running yet)"};
        }
        // The game is paused while its menu is open: what plays it waits for the menu's close.
        const bool plays = c.op == Op::Gain || c.op == Op::Sleep || c.op == Op::Wait ||
                           c.op == Op::Flush || c.op == Op::Clear || c.op == Op::Save ||
                           c.op == Op::Load;
        // Commands outside the list, such as set, console, table and restart, remain allowed while
        // the menu is open.
        if (plays && menuOpen_) {
            throw Fail{"menu close before " + op + " (the game is paused while its menu is open)"};
        }
        // A restart ends the open menu. Without this, the sequence menu, restart, gain would be
        // refused for a menu that belonged to the earlier run.
        if (c.op == Op::Restart) {
            menuOpen_ = false;
        }
        return c;
    }

  private:
    void Simple(const std::vector<std::string>& w, Command& c, Op op) {
        NoMore(w, 1, w[0]);
        c.op = op;
    }

    void ReadIni(const std::vector<std::string>& w, Command& c) {
        const std::string path =
            Word(w, 1,
                 "a settings file's path (relative to this scenario; in double "
                 "quotes when it holds a space) or none after ini");
        NoMore(w, 2, "the settings file's path");
        c.op = Op::Ini;
        // Compared before the path is resolved, so "none" leaves the name unset and skips the file
        // check. A file really called none can be given as .\none.
        if (path == "none") {
            return;
        }
        // A relative path is joined to the scenario's folder, so the result does not depend on the
        // current directory.
        c.name = FullPath(IsAbsolute(path) ? path : folder_ + "\\" + path);
        if (!FileExists(c.name)) {
            throw Fail{"an existing settings file after ini, not \"" + path + "\""};
        }
    }

    void ReadSet(const std::vector<std::string>& w, Command& c) {
        const std::string key = Word(w, 1, "a key after set");
        bool known = false;
        // The key must match exactly, case included. The message below spells the keys out by hand
        // and has to follow any change to kSettingsKeys.
        for (const char* k : substitute::kSettingsKeys) {
            known = known || key == k;
        }
        if (!known) {
            throw Fail{"bEnableSleepTimeRequirement, iMinHoursSleepNeeded, "
                       "fPercentRequiresSleep or fInteruptedPenaltyPercent after set, not \"" +
                       key + "\""};
        }
        c.op = Op::Set;
        c.name = key;
        // The value is kept as text and not checked here, so a scenario can also set one that is
        // no number.
        c.value = Word(w, 2, "a value after set " + key);
        NoMore(w, 3, "the value");
    }

    // For example, "gain Smithing 100 other x4" sets the amount to 100, the flag to true and the
    // count to 4. The two trailing words may come in either order.
    void ReadGain(const std::vector<std::string>& w, Command& c) {
        const std::string skill = Word(w, 1, "a skill name or index after gain");
        const std::optional<std::uint32_t> index = Skill(skill);
        if (!index) {
            throw Fail{"a skill name (e.g. Smithing) or an index 0 to 255 after gain, not \"" +
                       skill + "\""};
        }
        const std::string points = Word(w, 2, "the points after gain " + skill);
        const std::optional<float> amount = Number(points);
        if (!amount) {
            throw Fail{"a number of points after gain " + skill + ", not \"" + points + "\""};
        }
        c.op = Op::Gain;
        c.skill = *index;
        c.amount = *amount;
        for (std::size_t i = 3; i < w.size(); ++i) {
            // Once the flag is set, a second "other" matches neither branch and ends in the error
            // below.
            if (w[i] == "other" && !c.flag) {
                // At most seven characters means x and six digits, so the largest count is 999999
                // and fits an int. A lone "x" is refused by the size test, and x0 gets its own
                // message further down.
                c.flag = true;
            } else if (w[i].size() > 1 && w[i][0] == 'x' &&
                       w[i].find_first_not_of("0123456789", 1) == std::string::npos &&
                       w[i].size() <= 7 && c.count == 1) {
                c.count = static_cast<int>(std::strtol(w[i].c_str() + 1, nullptr, 10));
                if (c.count < 1) {
                    throw Fail{"a repeat count of at least x1, not \"" + w[i] + "\""};
                }
            } else {
                throw Fail{"other or a repeat count like x4 after the points, not \"" + w[i] +
                           "\""};
            }
        }
    }

    // The clock of the game never goes back: a sleep or a wait takes no negative hours, while
    // the direct native call takes whatever a script could pass.
    static float Hours(const std::vector<std::string>& w, const std::string& after,
                       bool negativeToo = false) {
        const std::string hours = Word(w, 1, "the hours after " + after);
        const std::optional<float> amount = Number(hours);
        if (!amount || (*amount < 0.0f && !negativeToo)) {
            throw Fail{"a number of hours after " + after + ", not \"" + hours + "\""};
        }
        return *amount;
    }

    // The words have fixed places, so "after" is accepted only behind "interrupted". "sleep 8
    // interrupted after 3" gives an amount of 8, the flag set and after at 3.
    void ReadSleep(const std::vector<std::string>& w, Command& c) {
        c.op = Op::Sleep;
        c.amount = Hours(w, "sleep");
        // Without an "after" part the whole time counts as slept, also for an interrupted sleep.
        c.after = c.amount;
        if (w.size() > 2) {
            if (w[2] != "interrupted") {
                throw Fail{"interrupted or nothing after the hours, not \"" + w[2] + "\""};
            }
            c.flag = true;
        }
        if (w.size() > 3) {
            if (w[3] != "after") {
                throw Fail{"after <hours> or nothing after interrupted, not \"" + w[3] + "\""};
            }
            const std::string hours = Word(w, 4, "the hours slept until woken after \"after\"");
            const std::optional<float> slept = Number(hours);
            // Both ends are allowed: waking at once, or exactly when the sleep would have ended.
            if (!slept || *slept < 0.0f || *slept > c.amount) {
                throw Fail{"0 to " + w[1] + " hours slept until woken after \"after\", not \"" +
                           hours + "\""};
            }
            c.after = *slept;
            NoMore(w, 5, "the hours slept until woken");
        }
    }

    void ReadFlush(const std::vector<std::string>& w, Command& c) {
        c.op = Op::Flush;
        // The one caller that lets negative hours through.
        c.amount = Hours(w, "flush", true);
        if (w.size() > 2) {
            if (w[2] != "interrupted") {
                throw Fail{"interrupted or nothing after the hours, not \"" + w[2] + "\""};
            }
            c.flag = true;
            NoMore(w, 3, "interrupted");
        }
    }

    // Scenarios are checked before they are played, so the file of an earlier save line need not
    // exist yet when its load line is read. saved_ stands for it; a name not in there must already
    // have a .skse file in the saves folder.
    void ReadSave(const std::vector<std::string>& w, Command& c, bool save) {
        const std::string name = Word(w, 1, "a save's name after " + w[0]);
        if (!SaveName(name)) {
            throw Fail{"a save's name of letters, digits, - _ and ., not \"" + name + "\""};
        }
        NoMore(w, 2, "the save's name");
        c.op = save ? Op::Save : Op::Load;
        c.name = name;
        if (save) {
            saved_.insert(name);
        } else if (saved_.count(name) == 0 && !FileExists(savesFolder_ + "\\" + name + ".skse")) {
            throw Fail{"the name of a save made before, not \"" + name + "\""};
        }
    }

    // `menu <action> ...`: the open menu's lines only while it is open, its opening only while
    // it is not.
    void ReadMenu(const std::vector<std::string>& w, Command& c) {
        c.op = Op::Menu;
        // A bare "menu" opens the menu; every other form has an action as its second word.
        if (w.size() == 1) {
            if (menuOpen_) {
                throw Fail{"menu close before menu (the menu is open already)"};
            }
            c.menu = MenuAction::Open;
            menuOpen_ = true;
            return;
        }
        const std::string& action = w[1];
        // Handled ahead of the open-menu check, so it is accepted whether the menu is open or
        // closed.
        if (action == "framework") {
            c.menu = MenuAction::Framework;
            c.flag = OneOf(w, 2, "absent", "present", "menu framework") == "present";
            return;
        }
        static const std::pair<const char*, MenuAction> actions[] = {
            {"page", MenuAction::Page},           {"select", MenuAction::Select},
            {"slider", MenuAction::Slider},       {"default", MenuAction::Default},
            {"highlight", MenuAction::Highlight}, {"close", MenuAction::Close}};
        bool known = false;
        for (const auto& [name, kind] : actions) {
            if (action == name) {
                c.menu = kind;
                known = true;
            }
        }
        // Tested before the open-menu check, so a misspelt action is reported as such even while
        // the menu is closed.
        if (!known) {
            throw Fail{"nothing, page, select, slider, default, highlight, close or framework "
                       "after menu, not \"" +
                       action + "\""};
        }
        if (!menuOpen_) {
            throw Fail{"menu before menu " + action + " (the menu is not open)"};
        }
        if (c.menu == MenuAction::Close) {
            NoMore(w, 2, "menu close");
            menuOpen_ = false;
            return;
        }
        const char* what = c.menu == MenuAction::Page ? "a page's name" : "an option's text";
        c.name = Word(w, 2,
                      std::string(what) + " after menu " + action +
                          (c.menu == MenuAction::Page ? "" : ", in double quotes"));
        // Page, select, default and highlight take one argument; the slider goes on to read a
        // number, which may be any finite value. Whether the page or option exists is not checked
        // here.
        if (c.menu != MenuAction::Slider) {
            NoMore(w, 3, std::string(what));
            return;
        }
        const std::string value = Word(w, 3, "the slider's value after the option's text");
        const std::optional<float> number = Number(value);
        if (!number) {
            throw Fail{"a number for the slider after the option's text, not \"" + value + "\""};
        }
        c.amount = *number;
        NoMore(w, 4, "the slider's value");
    }

    std::string folder_;
    std::string savesFolder_;
    // Names from the save lines read so far, kept across a restart so that the new run can load
    // them.
    std::set<std::string> saved_;
    bool started_ = false;
    bool menuOpen_ = false;
};

// The words of a line, up to the '#' that begins its comment, each ended by spaces or tabs. A
// word that begins with a double quote runs to the next one and holds every space and '#' in
// between: a path such as "My Settings/Norvale.ini".
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    const auto blank = [&](std::size_t i) { return line[i] == ' ' || line[i] == '\t'; };
    for (;;) {
        while (at < line.size() && blank(at)) {
            ++at;
        }
        // Reached at the start of a word. A '#' inside an unquoted word ends that word below and
        // is then seen here, so "wait 3#note" gives "wait" and "3".
        if (at == line.size() || line[at] == '#') {
            return words;
        }
        // A quote counts only at the start of a word; further in, it is an ordinary character.
        // There is no escape, so a quoted word cannot contain a quote.
        if (line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            if (close == std::string::npos) {
                throw Fail{"a closing quote after " + line.substr(at)};
            }
            if (close + 1 < line.size() && !blank(close + 1) && line[close + 1] != '#') {
                throw Fail{"a space after the quoted " + line.substr(at, close + 1 - at) +
                           ", not \"" + line.substr(close + 1) + "\""};
            }
            // The quotes are dropped, and "" yields an empty word, which the later checks have to
            // cope with.
            words.push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        const std::size_t from = at;
        while (at < line.size() && !blank(at) && line[at] != '#') {
            ++at;
        }
        words.push_back(line.substr(from, at - from));
    }
}

} // namespace

// Returns either all commands with no error, or an error with no commands; the first faulty line
// ends the reading.
Scenario ReadScenario(const std::string& path, const std::string& savesFolder) {
    Scenario scenario;
    // Binary mode leaves the carriage return of a Windows line end in place, which is why the
    // trimming below removes it.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        scenario.error = path + ": expected a scenario file that can be read";
        return scenario;
    }
    Reader reader(FolderOf(path), savesFolder);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // On a blank line find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole
        // line is erased.
        line.erase(line.find_last_not_of(" \t\r") + 1);
        line.erase(0, line.find_first_not_of(" \t"));
        try {
            const std::vector<std::string> words = Words(line);
            // Blank and comment lines produce no command but have already been counted, so
            // reported numbers match the file.
            if (words.empty()) {
                continue;
            }
            Command c = reader.Read(words);
            c.line = number;
            c.text = line;
            scenario.commands.push_back(std::move(c));
        } catch (const Fail& fail) {
            scenario.error = path + ":" + std::to_string(number) + ": expected " + fail.what;
            // Drops the commands read before the fault, so that a caller cannot play half a
            // scenario.
            scenario.commands.clear();
            return scenario;
        }
    }
    return scenario;
}

} // namespace norvale_play
