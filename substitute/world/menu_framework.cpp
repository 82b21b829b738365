// The menu framework's classes, made here as compiled classes of their declarations whose native
// functions this file answers, and the mod configuration menu: its list of menus, one open menu's
// page, its options and dialogs, and the page drawn as the player sees it.
#include "substitute/world/menu_framework.h"

#include "companion/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace substitute {

namespace pex = companion::pex;
using companion::text::LowerCase;
using companion::text::Quoted;
using companion::text::SameName;
using companion::text::ShownName;
using script::ShowArgs;
using script::Value;

namespace {

// An option's id is its position plus 256 times its page's number; a page holds positions 0 to
// 127, in two columns: position 2r is row r + 1's left, 2r + 1 its right.
constexpr int kPageStride = 256;
constexpr int kLastPosition = 127;
// The two fill modes double as the cursor's step, which AddOption adds after placing an option: 1
// walks positions 0, 1, 2 across both columns, 2 walks 0, 2, 4 down one column. Changing either
// value changes the layout.
constexpr int kLeftToRight = 1;
constexpr int kTopToBottom = 2;
// Flags are tested as separate bits, so an option may carry both; a hidden one is neither drawn
// nor found by its text, a disabled one is drawn with a mark but cannot be chosen.
constexpr int kDisabled = 0x01;
constexpr int kHidden = 0x02;
// The framework's version of a menu that gives none of its own (its GetVersion).
constexpr int kDefaultVersion = 1;
// A script that asks for its page again from every page reset would never end: the menu stops
// drawing it after this many in a row.
constexpr int kMostResets = 8;
// The framework's calls into scripts that call back into it (an OnInit that calls OnInit).
constexpr int kDeepestCall = 16;

// The order must stay in step with kTypeNames below, which is indexed by these values. SetOption
// uses -1, outside this range, to mean any type.
enum Type { kEmpty, kHeader, kText, kToggle, kSlider, kMenuOption };
const char* const kTypeNames[] = {"empty", "header", "text", "toggle", "slider", "menu"};

// The framework's own state in a menu's instance, kept with its variables in the save: whether
// its OnConfigInit has run, and the name it is listed under (empty until it is registered).
constexpr const char* kInitialized = "::framework_initialized";
// Open matches this stored name and not ModName, so a ModName changed after registration does not
// rename the menu in the list.
constexpr const char* kListedAs = "::framework_listedas";

// Changes the letters a to z and passes other bytes through, so the bytes of multi-byte characters
// stay intact.
std::string Capitals(std::string text) {
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// Rounds halves away from zero before printing, so 2.5 with no decimals gives "3", where printing
// alone could give "2". SliderText passes 0 to 9 decimals, which keeps a float's text far below
// the buffer's size.
std::string Rounded(float value, int decimals) {
    double scale = 1.0;
    for (int k = 0; k < decimals; ++k) {
        scale *= 10.0;
    }
    double rounded = std::round(static_cast<double>(value) * scale) / scale;
    // The comparison also holds for negative zero: -0.04 at one decimal scales to -0.4, which
    // rounds to -0.0 and would print with a minus sign.
    if (rounded == 0.0) {
        rounded = 0.0; // never "-0"
    }
    char text[352];
    std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
    return text;
}

// Seven significant digits hide the noise of a float's binary form: 0.1 prints as "0.1" and 1 as
// "1", with no trailing zeros.
std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v));
    return text;
}

// ---- the framework's classes, as compiled classes of their declarations

struct Declared {
    const char* name;
    const char* result;
    std::vector<std::pair<const char*, const char*>> parameters;
    bool native; // the framework's work; otherwise an empty event that a menu overrides
};

// Collects the names, one object and its one state apart, then Done joins them into a class. Names
// are held as indices into the script's string table, so they must go through Text of the same
// maker.
class ClassMaker {
  public:
    ClassMaker(const char* name, const char* parent) {
        object_.name = Text(name);
        object_.parent = Text(parent);
        object_.autoState = Text("");
        // The functions go into the state with the empty name, which is the one Answer searches
        // when it looks up a declaration.
        state_.name = Text("");
    }
    void Variable(const char* name, const char* type) {
        pex::Variable v;
        v.name = Text(name);
        v.type = Text(type);
        object_.variables.push_back(v);
    }
    // An Auto property (readable, writable, kept in `variable`).
    void AutoProperty(const char* name, const char* type, const char* variable) {
        // The backing variable is declared here as well, so a caller must not declare it again;
        // Slot later reads it by the same "::" name.
        Variable(variable, type);
        pex::Property p;
        p.name = Text(name);
        p.type = Text(type);
        p.flags = 0x07;
        p.variable = Text(variable);
        object_.properties.push_back(p);
    }
    void Function(const Declared& d) {
        pex::Function f;
        f.name = Text(d.name);
        f.returnType = Text(d.result);
        // The native flag marks a function with no script body whose work Answer does. Without it
        // the function has no instructions, so a menu that does not override the event does
        // nothing on it.
        f.flags = d.native ? 0x02 : 0x00;
        for (const auto& [name, type] : d.parameters) {
            // Order and types matter beyond the declaration: Answer checks the argument count
            // against this list and casts each argument to the type given here.
            f.parameters.push_back(pex::NameType{Text(name), Text(type)});
        }
        state_.functions.push_back(std::move(f));
    }
    // Ends the maker's use, since its parts are moved out. They are nested from the inside out,
    // state into object, object into script, script into class; the name is then read from the
    // class's own script because script_ has been emptied by the move.
    std::unique_ptr<script::Class> Done() {
        auto cls = std::make_unique<script::Class>();
        object_.states.push_back(std::move(state_));
        script_.objects.push_back(std::move(object_));
        cls->script = std::move(script_);
        cls->name = cls->script.Text(cls->script.objects[0].name);
        return cls;
    }

  private:
    // Returns the index of an equal string when there is one, so a name used twice is stored once.
    // The index must fit 16 bits, which these short declarations stay well within.
    std::uint16_t Text(const std::string& text) {
        for (std::size_t k = 0; k < script_.strings.size(); ++k) {
            if (script_.strings[k] == text) {
                return static_cast<std::uint16_t>(k);
            }
        }
        script_.strings.push_back(text);
        return static_cast<std::uint16_t>(script_.strings.size() - 1);
    }

    pex::Script script_;
    pex::Object object_;
    pex::State state_;
};

// OnGameReload is an empty event at this level; SKI_ConfigBase declares it again as native, and
// that declaration leads to GameReload. A quest script that extends this class alone gets no menu
// registration from it.
std::unique_ptr<script::Class> QuestBase() {
    ClassMaker m("SKI_QuestBase", "Quest");
    m.AutoProperty("CurrentVersion", "Int", "::CurrentVersion_var");
    for (const Declared& d : std::vector<Declared>{
             {"OnInit", "None", {}, true},
             {"OnGameReload", "None", {}, false},
             {"OnVersionUpdate", "None", {{"a_version", "Int"}}, false},
             {"GetVersion", "Int", {}, true},
         }) {
        m.Function(d);
    }
    return m.Done();
}

std::unique_ptr<script::Class> ConfigBase() {
    ClassMaker m("SKI_ConfigBase", "SKI_QuestBase");
    m.AutoProperty("ModName", "String", "::ModName_var");
    m.AutoProperty("Pages", "String[]", "::Pages_var");
    m.Variable(kInitialized, "Bool");
    m.Variable(kListedAs, "String");
    // AddOption, SetOption and Call read their arguments by position, so a change of parameter
    // order here must be made there too. For example, the flags are the second argument of
    // AddHeaderOption but the fourth of AddSliderOption, and a_noUpdate must stay last because
    // SetOption reads it with args.back().
    const std::vector<Declared> declared = {
        {"OnGameReload", "None", {}, true},
        {"OnConfigInit", "None", {}, false},
        {"OnConfigRegister", "None", {}, false},
        {"OnConfigOpen", "None", {}, false},
        {"OnConfigClose", "None", {}, false},
        {"OnPageReset", "None", {{"a_page", "String"}}, false},
        {"OnOptionHighlight", "None", {{"a_option", "Int"}}, false},
        {"OnOptionSelect", "None", {{"a_option", "Int"}}, false},
        {"OnOptionDefault", "None", {{"a_option", "Int"}}, false},
        {"OnOptionSliderOpen", "None", {{"a_option", "Int"}}, false},
        {"OnOptionSliderAccept", "None", {{"a_option", "Int"}, {"a_value", "Float"}}, false},
        {"OnOptionMenuOpen", "None", {{"a_option", "Int"}}, false},
        {"OnOptionMenuAccept", "None", {{"a_option", "Int"}, {"a_index", "Int"}}, false},
        {"ForcePageReset", "None", {}, true},
        {"SetTitleText", "None", {{"a_text", "String"}}, true},
        {"SetInfoText", "None", {{"a_text", "String"}}, true},
        {"SetCursorPosition", "None", {{"a_position", "Int"}}, true},
        {"SetCursorFillMode", "None", {{"a_fillMode", "Int"}}, true},
        {"AddEmptyOption", "Int", {}, true},
        {"AddHeaderOption", "Int", {{"a_text", "String"}, {"a_flags", "Int"}}, true},
        {"AddTextOption",
         "Int",
         {{"a_text", "String"}, {"a_value", "String"}, {"a_flags", "Int"}},
         true},
        {"AddToggleOption",
         "Int",
         {{"a_text", "String"}, {"a_checked", "Bool"}, {"a_flags", "Int"}},
         true},
        {"AddSliderOption",
         "Int",
         {{"a_text", "String"},
          {"a_value", "Float"},
          {"a_formatString", "String"},
          {"a_flags", "Int"}},
         true},
        {"AddMenuOption",
         "Int",
         {{"a_text", "String"}, {"a_value", "String"}, {"a_flags", "Int"}},
         true},
        {"SetOptionFlags",
         "None",
         {{"a_option", "Int"}, {"a_flags", "Int"}, {"a_noUpdate", "Bool"}},
         true},
        {"SetTextOptionValue",
         "None",
         {{"a_option", "Int"}, {"a_value", "String"}, {"a_noUpdate", "Bool"}},
         true},
        {"SetToggleOptionValue",
         "None",
         {{"a_option", "Int"}, {"a_checked", "Bool"}, {"a_noUpdate", "Bool"}},
         true},
        {"SetSliderOptionValue",
         "None",
         {{"a_option", "Int"},
          {"a_value", "Float"},
          {"a_formatString", "String"},
          {"a_noUpdate", "Bool"}},
         true},
        {"SetSliderDialogStartValue", "None", {{"a_value", "Float"}}, true},
        {"SetSliderDialogDefaultValue", "None", {{"a_value", "Float"}}, true},
        {"SetSliderDialogRange", "None", {{"a_minValue", "Float"}, {"a_maxValue", "Float"}}, true},
        {"SetSliderDialogInterval", "None", {{"a_value", "Float"}}, true},
        {"ShowMessage",
         "Bool",
         {{"a_message", "String"},
          {"a_withCancel", "Bool"},
          {"a_acceptLabel", "String"},
          {"a_cancelLabel", "String"}},
         true},
    };
    for (const Declared& d : declared) {
        m.Function(d);
    }
    return m.Done();
}

std::unique_ptr<script::Class> PlayerLoadGameAlias() {
    ClassMaker m("SKI_PlayerLoadGameAlias", "ReferenceAlias");
    m.Function({"OnPlayerLoadGame", "None", {}, true});
    return m.Done();
}

// A variable of an instance, made at its type's default when the instance lacks it (one made
// without its parents' variables).
Value& Slot(script::Instance& self, const char* name, const char* type) {
    // Variables are keyed by their name in lower case, so the spelling used by the caller does not
    // matter. A missing one is inserted, which means that even a read through Slot can add a
    // variable to the instance.
    const std::string key = LowerCase(name);
    auto found = self.variables.find(key);
    if (found == self.variables.end()) {
        found = self.variables.emplace(key, std::make_pair(script::DefaultOf(type), type)).first;
    }
    return found->second.first;
}

// Whether `cls` is `base` or has it among its parents.
bool Extends(const script::Game& game, const script::Class* cls, const script::Class* base) {
    // Parents are compared by address, so another class that merely bears the same name does not
    // count. The bound on steps ends the walk even if the parent chain loops back on itself.
    const script::Class* c = cls;
    for (int up = 0; c != nullptr && up < script::kDeepestParents; ++up) {
        if (c == base) {
            return true;
        }
        c = script::ParentOf(game, *c);
    }
    return false;
}

// A variable that holds something other than a string, such as none, reads as the empty string,
// which the callers treat as not listed or not named.
std::string StringIn(script::Instance& self, const char* name) {
    const Value& v = Slot(self, name, "String");
    return v.kind == Value::Kind::String ? v.s : std::string();
}

} // namespace

// Replaces "{0}" to "{9}" by the value with that many decimals and copies the rest. The format
// "{1} sec" with 2.25 gives 22.5, rounded to 23, so "2.3 SEC".
std::string SliderText(const std::string& format, float value) {
    std::string text;
    for (std::size_t k = 0; k < format.size(); ++k) {
        // The length test keeps the two look-ahead reads inside the string; a brace that does not
        // open a complete "{digit}" is copied as it stands.
        if (format[k] == '{' && k + 2 < format.size() && format[k + 1] >= '0' &&
            format[k + 1] <= '9' && format[k + 2] == '}') {
            text += Rounded(value, format[k + 1] - '0');
            // Together with the loop's own step this passes the three characters of the
            // placeholder.
            k += 2;
        } else {
            text += format[k];
        }
    }
    // Capitals come last, so the unit written in the format is raised along with the rest.
    return Capitals(text);
}

struct MenuFramework::Classes {
    std::unique_ptr<script::Class> questBase = QuestBase();
    std::unique_ptr<script::Class> config = ConfigBase();
    std::unique_ptr<script::Class> alias = PlayerLoadGameAlias();

    // Compares addresses, so it is true for exactly the three classes made here. Answer uses it to
    // tell which calls are its own, and Raise to tell a menu's override from the framework's empty
    // event.
    bool Holds(const script::Class* cls) const {
        return cls == questBase.get() || cls == config.get() || cls == alias.get();
    }
};

// What an option holds: its value, as its script last set it and as the page shows it.
struct Look {
    std::string text; // a text or menu option's value
    bool checked = false;
    float value = 0.0f;
    std::string format;
    int flags = 0;
};

struct MenuFramework::Option {
    int type = kEmpty;
    int position = 0;
    std::string text;
    Look data;  // as the script set it
    Look shown; // as the player sees it: the data of the last redraw
};

struct MenuFramework::Page {
    std::string name;
    // Zero for the page shown when the menu opens, otherwise the page's place in Pages counted
    // from 1. It is part of every option id, so an id kept from one page does not match another.
    int number = 0;
    // The ordered map makes both Find and Draw go from position 0 upwards, which is row by row
    // with the left column first.
    std::map<int, Option> options; // by position
    int cursor = 0;
    int fillMode = kLeftToRight;
};

struct MenuFramework::Menu {
    // The phase decides which script calls take effect: options and the cursor need PageReset, and
    // the slider dialog's settings need SliderOpen. It must therefore be set before the matching
    // event is raised and put back to Idle after it.
    enum class Phase { Idle, PageReset, SliderOpen, Highlight };
    // Borrowed from the game's instances and not owned, so the menu must be dropped before that
    // instance goes away; Forget does so.
    script::Instance* self = nullptr;
    std::string name; // as the framework lists it
    Page page;
    Phase phase = Phase::Idle;
    float start = 0.0f, byDefault = 0.0f, low = 0.0f, high = 1.0f, interval = 1.0f;
    std::string title;
    std::string info;
    bool highlighted = false; // the info text is shown
    bool resetAsked = false;  // ForcePageReset
};

// The classes are built at once, yet FindClass hands them out only when the framework is
// installed.
MenuFramework::MenuFramework(const script::Game& game, Around around)
    : game_(game), around_(std::move(around)), classes_(std::make_unique<Classes>()) {}

// Defined here and not in the header because destroying the owned Classes and Menu needs their
// full definitions.
MenuFramework::~MenuFramework() = default;

const script::Class* MenuFramework::FindClass(const std::string& name) const {
    // Without the framework its classes cannot be found by name, as in a game where the mod is
    // absent.
    if (!installed_) {
        return nullptr;
    }
    for (const script::Class* c :
         {classes_->questBase.get(), classes_->config.get(), classes_->alias.get()}) {
        if (SameName(c->name, name)) {
            return c;
        }
    }
    return nullptr;
}

bool MenuFramework::IsConfig(const script::Instance& self) const {
    return Extends(game_, self.cls, classes_->config.get());
}

std::string MenuFramework::Named(const script::Instance& self) const {
    return ShownName(self.cls->name) + " of " + ShownName(self.form);
}

// Runs an event on a script and returns whether it ran. A refused call at the depth limit is
// logged and returns false, so a caller that needs `result` must check the return value, as
// GameReload does.
bool MenuFramework::Raise(script::Instance& self, const std::string& event,
                          const std::vector<Value>& args, Value* result) {
    // Sixteen calls may be nested; the seventeenth is refused. Scripts can come back here through
    // Answer, so without this limit an OnInit that calls itself would exhaust the stack.
    if (depth_ >= kDeepestCall) {
        game_.log("error: the menu framework's calls into " + ShownName(self.cls->name) +
                  " nest more than " + std::to_string(kDeepestCall) + " deep; " + ShownName(event) +
                  " is not called");
        return false;
    }
    // The line says that the script hears it: a class of its own answers, not the framework's
    // empty event.
    const script::Class* c = nullptr;
    // A call that wants a result, such as the GetVersion query, is a question and not an event, so
    // it is left out of the output.
    if (script::FindInherited(game_, *self.cls, self.state, event, &c) != nullptr &&
        !classes_->Holds(c) && result == nullptr) {
        Say("event " + event + ShowArgs(args) + " on " + Named(self));
    }
    // The depth is raised around the run, so calls the script makes back into the framework are
    // counted as nested.
    ++depth_;
    const bool ran = script::Run(game_, *self.cls, &self, event, args, result);
    --depth_;
    return ran;
}

// The return value tells whether the call belongs to the framework, not whether it succeeded: a
// call with a missing object or a wrong argument count is still answered, with a logged error and
// none as the result. False leaves the call to someone else.
bool MenuFramework::Answer(const script::Class* owner, const std::string& function,
                           script::Instance* self, const std::vector<Value>& args, Value& result) {
    if (owner == nullptr || !classes_->Holds(owner)) {
        return false;
    }
    result = Value{};
    const pex::Function* declared = script::FindFunction(*owner, "", function);
    if (self == nullptr || declared == nullptr) {
        game_.log("error: " + ShownName(owner->name) + "." + ShownName(function) +
                  " is called without an object; the result is none");
        return true;
    }
    // This exact match is what lets the functions below index their arguments without checking the
    // size.
    if (args.size() != declared->parameters.size()) {
        game_.log("error: " + ShownName(owner->name) + "." + ShownName(function) + " takes " +
                  std::to_string(declared->parameters.size()) + " argument(s), given " +
                  std::to_string(args.size()) + "; the result is none");
        return true;
    }
    // After the casts each argument has its declared type, so the code below can read .i, .f, .b
    // or .s directly; an Int given for a Float parameter arrives as a Float.
    std::vector<Value> typed;
    for (std::size_t k = 0; k < args.size(); ++k) {
        typed.push_back(script::Cast(args[k], owner->script.Text(declared->parameters[k].type)));
    }
    const std::string f = LowerCase(function);
    if (owner == classes_->alias.get()) {
        PlayerLoadGame(*self); // OnPlayerLoadGame, its one function
    } else if (f == "oninit") {
        // The quest started: the framework's base reloads it, as after every load.
        Raise(*self, "OnGameReload", {});
    } else if (f == "getversion") {
        result = Value::Int(kDefaultVersion);
    } else if (f == "ongamereload") {
        GameReload(*self);
    } else {
        // Passes the declared spelling and not the caller's; SetOption prints that name in its
        // errors.
        result = Call(owner->script.Text(declared->name), *self, typed);
    }
    return true;
}

// Runs when a quest starts and again after a load. It initialises the menu once, puts it among the
// listeners that ManagerReady and Open consult, and then checks the version, in that order, so
// OnConfigInit has been raised before OnVersionUpdate can be.
void MenuFramework::GameReload(script::Instance& self) {
    Value& initialized = Slot(self, kInitialized, "Bool");
    if (initialized.kind != Value::Kind::Bool || !initialized.b) {
        initialized = Value::Bool(true); // before the event: it runs once, whatever it calls
        Raise(self, "OnConfigInit", {});
    }
    // The search keeps an instance from being entered twice when the event is raised again without
    // a Forget in between.
    if (std::find(listening_.begin(), listening_.end(), &self) == listening_.end()) {
        listening_.push_back(&self);
    }
    Say(Named(self) + " registers for the menu framework's two mod events (SKI_ConfigBase." +
        "OnGameReload)");
    // The version check: a menu whose GetVersion is above its CurrentVersion hears
    // OnVersionUpdate with the new version, then CurrentVersion is the new one.
    Value version;
    // If the version cannot be had, the stored one stays as it is and the check can take place at
    // the next reload.
    if (!Raise(self, "GetVersion", {}, &version)) {
        return;
    }
    const std::int32_t now = script::Cast(version, "Int").i;
    Value& current = Slot(self, "::CurrentVersion_var", "Int");
    // With the default GetVersion of 1 and a CurrentVersion of 0 the event is raised with 1, and
    // the next reload finds 1 against 1 and does nothing. A lower version than the stored one is
    // ignored too.
    if (now > script::Cast(current, "Int").i) {
        Raise(self, "OnVersionUpdate", {Value::Int(now)});
        // The variable is looked up again because the event has run script code since `current`
        // was taken. Writing it after the event means the script still sees the old CurrentVersion
        // while it updates.
        Slot(self, "::CurrentVersion_var", "Int") = Value::Int(now);
    }
}

void MenuFramework::PlayerLoadGame(script::Instance& alias) {
    for (script::Instance* s : around_.questScripts(&alias)) {
        if (Extends(game_, s->cls, classes_->questBase.get())) {
            // A script that overrides OnGameReload is run first, and GameReload is then reached
            // only if the override calls its parent's. Without that call the menu does not become
            // a listener again after the load.
            Raise(*s, "OnGameReload", {});
        }
    }
}

// Drops the open menu without raising OnConfigClose, and empties the listeners. What is kept in
// the instances' variables, the listed name among it, is untouched, so a menu can be listed and
// yet not listening until its OnGameReload runs.
void MenuFramework::Forget() {
    menu_.reset();
    listening_.clear();
}

// Sorts the menus by two facts: whether the instance listens and whether it has a listed name.
// Listening without a name means a new registration, listening with one changes nothing, and a
// name without listening is reported as lost. An instance with neither is passed over silently.
void MenuFramework::ManagerReady() {
    if (!installed_) {
        return;
    }
    int added = 0;
    for (script::Instance* self : around_.instances()) {
        if (!IsConfig(*self)) {
            continue;
        }
        const std::string listed = StringIn(*self, kListedAs);
        const bool hears =
            std::find(listening_.begin(), listening_.end(), self) != listening_.end();
        if (!hears) {
            if (!listed.empty()) {
                Say("the menu framework's manager does not hear the menu " + Quoted(listed) +
                    " of " + ShownName(self->form) +
                    ": its mod-event registrations were lost at the load and not made again");
            }
            continue;
        }
        if (!listed.empty()) {
            Say("the menu framework's manager hears the menu " + Quoted(listed) + " of " +
                ShownName(self->form) + " again: it is in its list already");
            continue;
        }
        const std::string name = StringIn(*self, "::ModName_var");
        if (name.empty()) {
            // No listed name is stored here, so the menu is tried again at the next call and can
            // still register once it has a ModName.
            game_.log("error: the menu " + Named(*self) +
                      " has no ModName: the menu framework does not list it");
            continue;
        }
        // Stored before OnConfigRegister is raised, so the menu already counts as listed while its
        // script handles the event.
        Slot(*self, kListedAs, "String") = Value::String(name);
        ++added;
        Say("the menu framework's manager registers the menu " + Quoted(name) + " of " +
            ShownName(self->form));
        Raise(*self, "OnConfigRegister", {});
    }
    if (added > 0) {
        Say("notification: " +
            Quoted("MCM: Registered " + std::to_string(added) + " new menu(s)."));
    }
}

// ---- the configuration class's functions

Value MenuFramework::Call(const std::string& function, script::Instance& self,
                          const std::vector<Value>& args) {
    const std::string f = LowerCase(function);
    // Null unless the calling script is the one whose menu is open, so a closed menu's script
    // cannot change another menu's page.
    Menu* open = menu_ != nullptr && menu_->self == &self ? menu_.get() : nullptr;
    const bool resetting = open != nullptr && open->phase == Menu::Phase::PageReset;
    static const std::pair<const char*, int> adds[] = {
        {"addemptyoption", kEmpty},   {"addheaderoption", kHeader}, {"addtextoption", kText},
        {"addtoggleoption", kToggle}, {"addslideroption", kSlider}, {"addmenuoption", kMenuOption}};
    for (const auto& [name, type] : adds) {
        if (f == name) {
            return AddOption(self, type, args);
        }
    }
    // The number is the option type the call demands; -1 lets SetOptionFlags work on an option of
    // any type.
    static const std::pair<const char*, int> sets[] = {{"setoptionflags", -1},
                                                       {"settextoptionvalue", kText},
                                                       {"settoggleoptionvalue", kToggle},
                                                       {"setslideroptionvalue", kSlider}};
    for (const auto& [name, type] : sets) {
        if (f == name) {
            SetOption(self, type, function, args);
            return Value{};
        }
    }
    // Matches by prefix so that one phase check covers all four dialog setters; outside
    // OnOptionSliderOpen they log the message and change nothing.
    if (f.rfind("setsliderdialog", 0) == 0) {
        if (open == nullptr || open->phase != Menu::Phase::SliderOpen) {
            game_.log("Cannot set slider dialog params while outside OnOptionSliderOpen()");
        } else if (f == "setsliderdialogstartvalue") {
            open->start = args[0].f;
        } else if (f == "setsliderdialogdefaultvalue") {
            open->byDefault = args[0].f;
        } else if (f == "setsliderdialogrange") {
            open->low = args[0].f;
            open->high = args[1].f;
        } else if (f == "setsliderdialoginterval") {
            open->interval = args[0].f;
        }
        return Value{};
    }
    // The position is stored unchecked; AddOption refuses a cursor outside the page when an option
    // is added. Outside a page reset the cursor calls fall through to the end and do nothing.
    if (f == "setcursorposition" && resetting) {
        open->page.cursor = args[0].i;
    } else if (f == "setcursorfillmode" && resetting) {
        // Another mode is ignored: the cursor keeps the one it has.
        if (args[0].i == kLeftToRight || args[0].i == kTopToBottom) {
            open->page.fillMode = args[0].i;
        }
    } else if (f == "setinfotext" && open != nullptr) {
        // Accepted in any phase, but Draw shows the text only while an option is highlighted, and
        // a page reset clears it.
        open->info = args[0].s;
    } else if (f == "settitletext" && open != nullptr) {
        open->title = args[0].s;
    } else if (f == "forcepagereset" && open != nullptr) {
        // This only leaves a mark. ResetsAsked rebuilds the page once the running event has
        // returned, so the options are not replaced under the handler that asked for it.
        open->resetAsked = true;
    } else if (f == "showmessage") {
        // The cancel label is shown only when the box has one. The answer is true in either case,
        // so a script's cancel branch is not reached from here.
        Say("a message box: " + Quoted(args[0].s) + " [" + Quoted(args[2].s) +
            (args[1].b ? " or " + Quoted(args[3].s) : std::string()) + "]: the player accepts");
        return Value::Bool(true);
    }
    return Value{};
}

// Places an option at the cursor and returns its id, or -1 when it was not added. OptionOf rejects
// negative ids, so a script that keeps the -1 changes no option with it.
Value MenuFramework::AddOption(script::Instance& self, int type, const std::vector<Value>& args) {
    // AddEmptyOption has no parameters, so args[0] must not be read for it.
    const std::string text = type == kEmpty ? std::string() : args[0].s;
    Menu* open = menu_ != nullptr && menu_->self == &self ? menu_.get() : nullptr;
    if (open == nullptr || open->phase != Menu::Phase::PageReset) {
        game_.log("Cannot add option " + Quoted(text) + " outside of OnPageReset()");
        return Value::Int(-1);
    }
    Page& page = open->page;
    // Filling downwards from position 126 moves the cursor to 128, which is refused here; the
    // options already on the page stay.
    if (page.cursor < 0 || page.cursor > kLastPosition) {
        game_.log("error: option " + Quoted(text) + " of " + ShownName(self.cls->name) +
                  " is not added: the cursor is at position " + std::to_string(page.cursor) +
                  ", and the page has positions 0 to 127");
        return Value::Int(-1);
    }
    Option option;
    option.type = type;
    option.position = page.cursor;
    option.text = text;
    Look& data = option.data;
    switch (type) {
    case kHeader:
        data.flags = args[1].i;
        break;
    case kText:
    case kMenuOption:
        data.text = args[1].s;
        data.flags = args[2].i;
        break;
    case kToggle:
        data.checked = args[1].b;
        data.flags = args[2].i;
        break;
    case kSlider:
        data.value = args[1].f;
        data.format = args[2].s;
        data.flags = args[3].i;
        break;
    default:
        break;
    }
    option.shown = data;
    // Adding at a position already taken, after the script moved the cursor back, replaces the
    // earlier option, and the id stays the same.
    page.options[page.cursor] = option;
    // Position 5 on page 2 gives 5 + 256 * 2 = 517. The id is taken before the cursor moves on.
    const int id = page.cursor + kPageStride * page.number;
    page.cursor += page.fillMode;
    return Value::Int(id);
}

// Changes an option of the page shown, in the script's data first and then, unless a_noUpdate
// holds it back, in what the player sees. It refuses to run during a page reset, before it looks
// at the id.
void MenuFramework::SetOption(script::Instance& self, int type, const std::string& function,
                              const std::vector<Value>& args) {
    Menu* open = menu_ != nullptr && menu_->self == &self ? menu_.get() : nullptr;
    if (open != nullptr && open->phase == Menu::Phase::PageReset) {
        game_.log("Cannot modify option data while in OnPageReset()");
        return;
    }
    Option* option = open != nullptr ? OptionOf(args[0].i) : nullptr;
    if (option == nullptr) {
        game_.log("error: " + ShownName(self.cls->name) + "." + function + "(" +
                  std::to_string(args[0].i) + ") changes nothing: " +
                  (open == nullptr ? std::string("its menu is not open")
                                   : "no option of the page shown has that id"));
        return;
    }
    if (type >= 0 && option->type != type) {
        game_.log("Option type mismatch");
        return;
    }
    Look& data = option->data;
    switch (type) {
    case kText:
        data.text = args[1].s;
        break;
    case kToggle:
        data.checked = args[1].b;
        break;
    case kSlider:
        data.value = args[1].f;
        data.format = args[2].s;
        break;
    // Reached by SetOptionFlags, whose type is -1; the new flags replace the old ones and are not
    // combined with them.
    default:
        data.flags = args[1].i;
        break;
    }
    if (args.back().b) {
        Say("option " + Quoted(option->text) + " changed, not redrawn (a_noUpdate)");
    } else {
        // The whole of the data is copied, so changes held back earlier on this option with
        // a_noUpdate appear now as well.
        option->shown = data;
    }
}

// Returns false for an object or a name that is not the framework's, so the caller can look
// elsewhere. A write to a known name is answered with true but only logs an error.
bool MenuFramework::Property(script::Instance* self, const std::string& name, const Value* written,
                             Value& read) {
    if (self == nullptr || !IsConfig(*self)) {
        return false;
    }
    static const std::pair<const char*, int> constants[] = {
        {"OPTION_FLAG_NONE", 0x00},      {"OPTION_FLAG_DISABLED", 0x01},
        {"OPTION_FLAG_HIDDEN", 0x02},    {"OPTION_FLAG_WITH_UNMAP", 0x04},
        {"LEFT_TO_RIGHT", kLeftToRight}, {"TOP_TO_BOTTOM", kTopToBottom}};
    bool known = SameName(name, "CurrentPage");
    for (const auto& [constant, value] : constants) {
        if (SameName(name, constant)) {
            known = true;
            read = Value::Int(value);
        }
    }
    if (!known) {
        return false;
    }
    if (written != nullptr) {
        game_.log("error: the property " + ShownName(name) +
                  " of SKI_ConfigBase is read-only; it keeps its value");
        return true;
    }
    if (SameName(name, "CurrentPage")) {
        // A menu that is not the open one reads an empty CurrentPage, the same text as on the page
        // shown at opening.
        const bool shown = menu_ != nullptr && menu_->self == self;
        read = Value::String(shown ? menu_->page.name : std::string());
    }
    return true;
}

// ---- the player in the menu

bool MenuFramework::IsOpen() const {
    return menu_ != nullptr;
}

// Begins each action of the player on an open menu. It also ends an earlier highlight, so the info
// text goes from the page at the next drawing even if the action itself comes to nothing.
bool MenuFramework::Ready(const char* action) {
    if (menu_ == nullptr) {
        Say(std::string("no menu is open: nothing to ") + action);
        return false;
    }
    menu_->highlighted = false;
    return true;
}

void MenuFramework::Open(const std::string& modName) {
    if (!installed_) {
        Say("the game has no mod configuration menu: the menu framework is not installed");
        return;
    }
    if (menu_ != nullptr) {
        Say("the menu " + Quoted(menu_->name) + " is open already");
        return;
    }
    std::string listed;
    script::Instance* chosen = nullptr;
    for (script::Instance* self : around_.instances()) {
        const std::string name = IsConfig(*self) ? StringIn(*self, kListedAs) : std::string();
        if (name.empty()) {
            continue;
        }
        // The loop goes on after a match because the message lists every menu; the first one with
        // the name is the one that opens.
        listed += (listed.empty() ? "" : ", ") + Quoted(name);
        if (chosen == nullptr && SameName(name, modName)) {
            chosen = self;
        }
    }
    Say("the mod configuration menu lists " + (listed.empty() ? "no menu" : listed));
    if (chosen == nullptr) {
        Say("no menu " + Quoted(modName) + " to open");
        return;
    }
    // The listed name comes back with the instance's variables while the listeners do not, so a
    // menu can be in the list and still hear no event. No menu is opened in that case.
    if (std::find(listening_.begin(), listening_.end(), chosen) == listening_.end()) {
        Say("the menu " + Quoted(modName) +
            " opens empty: its script hears nothing of it, its mod-event registrations lost "
            "at the load and not made again");
        return;
    }
    // The menu must exist before OnConfigOpen is raised, since the script's calls from that event
    // look for it through menu_.
    menu_ = std::make_unique<Menu>();
    menu_->self = chosen;
    menu_->name = StringIn(*chosen, kListedAs);
    Say("the menu " + Quoted(menu_->name) + " opens");
    Raise(*chosen, "OnConfigOpen", {});
    // The event runs script code, so the menu is checked again before it is used; the same test
    // follows the events in ResetPage, Slider and Highlight.
    if (menu_ != nullptr) {
        ResetPage("", 0);
        ResetsAsked();
        Draw();
    }
}

void MenuFramework::ChoosePage(const std::string& name) {
    if (!Ready("choose a page of")) {
        return;
    }
    const Value& pages = Slot(*menu_->self, "::Pages_var", "String[]");
    std::string names;
    if (pages.kind == Value::Kind::Array) {
        for (std::size_t k = 0; k < pages.elements->size(); ++k) {
            const std::string& page = (*pages.elements)[k].s;
            if (SameName(page, name)) {
                // ResetPage takes the name by value, so it does not depend on the Pages array that
                // `page` refers to while the script runs. The added 1 keeps number 0 for the page
                // shown at opening.
                ResetPage(page, static_cast<int>(k) + 1);
                ResetsAsked();
                Draw();
                return;
            }
            names += (names.empty() ? "" : ", ") + Quoted(page);
        }
    }
    Say("the menu has no page " + Quoted(name) +
        (names.empty() ? std::string(" (it has no pages)") : " (its pages: " + names + ")"));
}

// Starts from a fresh Page, so the options are gone, the cursor is at 0 and the fill mode is left
// to right again before the script builds anything. The title belongs to the menu and is kept.
void MenuFramework::ResetPage(std::string name, int number) {
    Menu& m = *menu_;
    m.page = Page{};
    m.page.name = std::move(name);
    m.page.number = number;
    m.info.clear();
    m.phase = Menu::Phase::PageReset;
    Raise(*m.self, "OnPageReset", {Value::String(m.page.name)});
    if (menu_ != nullptr) {
        menu_->phase = Menu::Phase::Idle;
    }
}

void MenuFramework::ResetsAsked() {
    for (int count = 0; menu_ != nullptr && menu_->resetAsked; ++count) {
        // Cleared before the reset so that a new request made inside OnPageReset is seen by the
        // next turn of the loop.
        menu_->resetAsked = false;
        // Counts 0 to 7 draw the page again, eight times in all; a ninth request in a row ends the
        // loop with the page as it was last built.
        if (count == kMostResets) {
            Say("the page asked to be drawn again " + std::to_string(kMostResets) +
                " times in a row (ForcePageReset): the menu draws it no more");
            return;
        }
        Say("the page is drawn again (ForcePageReset)");
        ResetPage(menu_->page.name, menu_->page.number);
    }
}

MenuFramework::Option* MenuFramework::OptionOf(std::int32_t id) {
    // Id 517 belongs to page 517 / 256 = 2 at position 517 % 256 = 5. The sign test is needed
    // because -1 / 256 is 0 in C++ and would otherwise pass for page 0.
    if (menu_ == nullptr || id < 0 || id / kPageStride != menu_->page.number) {
        return nullptr;
    }
    const auto found = menu_->page.options.find(id % kPageStride);
    return found == menu_->page.options.end() || found->second.type == kEmpty ? nullptr
                                                                              : &found->second;
}

// An option the player sees, by its text: the first on the page; none when it is hidden.
MenuFramework::Option* MenuFramework::Find(const std::string& text) {
    // Uses menu_ without a check, so callers must have passed Ready first. It goes by the flags
    // shown, so an option hidden with a_noUpdate can still be found until it is redrawn.
    for (auto& [position, option] : menu_->page.options) {
        if (option.type != kEmpty && (option.shown.flags & kHidden) == 0 &&
            SameName(option.text, text)) {
            return &option;
        }
    }
    Say("the page shows no option " + Quoted(text));
    return nullptr;
}

void MenuFramework::Select(const std::string& text) {
    if (!Ready("select")) {
        return;
    }
    Option* option = Find(text);
    if (option == nullptr) {
        return;
    }
    const std::string shown = Quoted(option->text);
    const int id = option->position + kPageStride * menu_->page.number;
    // The disabled test comes before the type tests, so a disabled option of any type gets this
    // answer. Only a text or toggle option gets as far as the event below.
    if ((option->shown.flags & kDisabled) != 0) {
        Say(shown + " is disabled: it cannot be chosen");
    } else if (option->type == kSlider) {
        Say(shown + " is a slider: menu slider " + shown + " <value> sets it");
    } else if (option->type == kHeader) {
        Say(shown + " is a header: there is nothing to choose");
    } else if (option->type == kMenuOption) {
        Say(shown + " is a menu option: its list is not played here");
    } else {
        Say("the player chooses " + shown);
        Raise(*menu_->self, "OnOptionSelect", {Value::Int(id)});
        ResetsAsked();
        Draw();
    }
}

// Plays the whole dialog in one call: OnOptionSliderOpen lets the script set the range, the value
// is checked against it, and OnOptionSliderAccept follows if it fits. A value that does not fit is
// refused, not moved to the nearest step.
void MenuFramework::Slider(const std::string& text, float value) {
    if (!Ready("set")) {
        return;
    }
    Option* option = Find(text);
    if (option == nullptr) {
        return;
    }
    const std::string shown = Quoted(option->text);
    if (option->type != kSlider) {
        Say(shown + " is a " + kTypeNames[option->type] + " option, not a slider");
        return;
    }
    if ((option->shown.flags & kDisabled) != 0) {
        Say(shown + " is disabled: it cannot be chosen");
        return;
    }
    // The id and the text are taken before the events, and `option` is not used once script code
    // has run.
    const int id = option->position + kPageStride * menu_->page.number;
    Menu& m = *menu_;
    // Each dialog starts from these defaults, so a setter the script leaves out does not inherit a
    // value from the slider opened before.
    m.start = 0.0f;
    m.byDefault = 0.0f;
    m.low = 0.0f;
    m.high = 1.0f;
    m.interval = 1.0f;
    m.phase = Menu::Phase::SliderOpen;
    Raise(*m.self, "OnOptionSliderOpen", {Value::Int(id)});
    if (menu_ == nullptr) {
        return;
    }
    m.phase = Menu::Phase::Idle;
    Say("the slider dialog of " + shown + ": " + Number(m.low) + " to " + Number(m.high) +
        " in steps of " + Number(m.interval) + ", at " + Number(m.start) + ", default " +
        Number(m.byDefault));
    // The dialog's slider takes only the values between its ends, a whole number of steps from
    // its low end; a range the player cannot move in takes its low end alone.
    const double span = static_cast<double>(m.high) - static_cast<double>(m.low);
    // The test on the interval avoids a division by zero; the 0.0 is then not used, since onStep
    // compares with the low end instead.
    const double steps =
        m.interval > 0.0f ? (static_cast<double>(value) - m.low) / m.interval : 0.0;
    const double slack = 1e-4;
    // The tolerance grows with the span but is at least 0.0001: a range of 0 to 1000 admits values
    // up to 0.1 beyond either end.
    const bool inRange = static_cast<double>(value) >= m.low - slack * std::max(1.0, span) &&
                         static_cast<double>(value) <= m.high + slack * std::max(1.0, span);
    // From 0 in steps of 0.1, a value of 0.3 comes out very near 3 steps despite float rounding
    // and passes, while 0.25 gives about 2.5 steps and is refused.
    const bool onStep =
        m.interval > 0.0f ? std::fabs(steps - std::round(steps)) < 1e-3 : value == m.low;
    if (!inRange || !onStep) {
        // No accept event is raised on this path, but the page is still redrawn, since the script
        // may have changed it or asked for a reset in OnOptionSliderOpen.
        Say("the slider cannot be set to " + Number(value) + ": the dialog is cancelled");
        ResetsAsked();
        Draw();
        return;
    }
    Say("the player sets it to " + Number(value) + " and accepts");
    Raise(*m.self, "OnOptionSliderAccept", {Value::Int(id), Value::Float(value)});
    ResetsAsked();
    Draw();
}

void MenuFramework::Default(const std::string& text) {
    if (!Ready("set to its default")) {
        return;
    }
    Option* option = Find(text);
    if (option == nullptr) {
        return;
    }
    const std::string shown = Quoted(option->text);
    if ((option->shown.flags & kDisabled) != 0) {
        Say(shown + " is disabled: it cannot be chosen");
        return;
    }
    if (option->type == kHeader) {
        Say(shown + " is a header: it has no default");
        return;
    }
    Say("the player asks for the default of " + shown);
    // The script hears the id alone and must set the new value itself; the slider's byDefault is
    // not applied here.
    Raise(*menu_->self, "OnOptionDefault",
          {Value::Int(option->position + kPageStride * menu_->page.number)});
    ResetsAsked();
    Draw();
}

// Disabled options and headers can be pointed at too, as neither is tested for here.
void MenuFramework::Highlight(const std::string& text) {
    if (!Ready("highlight")) {
        return;
    }
    Option* option = Find(text);
    if (option == nullptr) {
        return;
    }
    Menu& m = *menu_;
    Say("the player points at " + Quoted(option->text));
    // Emptied first, so a script that sets no text for this option shows an empty info line and
    // not that of the option before.
    m.info.clear();
    m.phase = Menu::Phase::Highlight;
    Raise(*m.self, "OnOptionHighlight",
          {Value::Int(option->position + kPageStride * m.page.number)});
    if (menu_ == nullptr) {
        return;
    }
    m.phase = Menu::Phase::Idle;
    // Set after the event, as Ready cleared it at the start. If the script also asked for a page
    // reset, ResetPage clears the info text, and the line is empty unless OnPageReset sets it
    // again.
    m.highlighted = true;
    ResetsAsked();
    Draw();
}

void MenuFramework::Close() {
    if (menu_ == nullptr) {
        Say("no menu is open: nothing to close");
        return;
    }
    // Copied because the message comes after the menu is gone. The menu is still open while
    // OnConfigClose runs, so the script's calls find it, but a page reset asked for there is not
    // carried out.
    const std::string name = menu_->name;
    Raise(*menu_->self, "OnConfigClose", {});
    menu_.reset();
    Say("the menu " + Quoted(name) + " closes");
}

// The page as the player sees it: each option the player can see on a line, left column then
// right, row by row; a value in capitals; what is disabled marked; the info text while an
// option is highlighted.
void MenuFramework::Draw() {
    if (menu_ == nullptr) {
        return;
    }
    const Menu& m = *menu_;
    std::string pages;
    const Value& list = Slot(*m.self, "::Pages_var", "String[]");
    if (list.kind == Value::Kind::Array) {
        for (const Value& page : *list.elements) {
            pages += (pages.empty() ? "" : ", ") + Quoted(page.s);
        }
    }
    Say("menu " + Quoted(m.name) + ", page " + Quoted(m.page.name) +
        (m.title.empty() ? std::string() : ", titled " + Quoted(m.title)) +
        (pages.empty() ? std::string(", no pages") : ", its pages " + pages) + ":");
    int drawn = 0;
    for (const auto& [position, option] : m.page.options) {
        const Look& shown = option.shown;
        if (option.type == kEmpty || (shown.flags & kHidden) != 0) {
            continue;
        }
        // Position 5 gives 5 / 2 + 1 = row 3 and, being odd, the right column.
        std::string line = "  row " + std::to_string(position / 2 + 1) +
                           (position % 2 == 0 ? " left: " : " right: ") + kTypeNames[option.type] +
                           " " + Quoted(option.text);
        switch (option.type) {
        case kToggle:
            line += shown.checked ? " [X]" : " [ ]";
            break;
        case kSlider:
            line += " " + Quoted(SliderText(shown.format, shown.value));
            break;
        case kText:
        case kMenuOption:
            // Only the printed text is raised; the option keeps the value as the script wrote it.
            line += " " + Quoted(Capitals(shown.text));
            break;
        default:
            break;
        }
        if ((shown.flags & kDisabled) != 0) {
            line += " (disabled)";
        }
        Say(line);
        ++drawn;
    }
    if (drawn == 0) {
        Say("  (the page shows no option)");
    }
    if (m.highlighted) {
        Say("  info: " + Quoted(m.info));
    }
}

} // namespace substitute
