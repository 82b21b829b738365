// The world: the Data folder's files read as the game reads them, quests and their scripts'
// instances, the game's own natives, the plugin's natives bound as the game binds them, and the
// world's part of a save.
#include "substitute/world/world.h"

#include "companion/readers/esp.h"
#include "companion/text/text.h"
#include "substitute/world/script_values.h"

#include <cstdio>
#include <istream>
#include <ostream>

namespace substitute {

namespace pex = companion::pex;
using companion::text::LowerCase;
using companion::text::SameName;
using companion::text::ShownName;
using script::Value;

namespace {

// A new game begins at eight in the morning of its first day: a clock that is not zero, so that
// a script which pays the clock instead of the time slept shows.
constexpr double kNewGameClock = 8.0 / 24.0;
constexpr std::uint16_t kStartsWithGame = 0x0001;
constexpr std::uint16_t kRunsOnce = 0x0100;
constexpr std::uint8_t kGlobalFlag = 0x01;
constexpr std::uint8_t kNativeFlag = 0x02;

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

// A file of the Data folder as the transcript shows it: its path when its name is plain, as the
// game's names are, and otherwise the name quoted and its folder after it, so that no name in a
// file can split a line.
std::string Shown(const std::string& folder, const std::string& name) {
    return ShownName(name) == name ? folder + "\\" + name : ShownName(name) + " in " + folder;
}

std::string ScriptPath(const std::string& className) {
    return Shown("Data\\Scripts", className + ".pex");
}

std::string ShowArgs(const std::vector<Value>& args) {
    std::string text;
    for (const Value& a : args) {
        text += (text.empty() ? "" : ", ") + script::Show(a);
    }
    return "(" + text + ")";
}

} // namespace

struct World::Quest {
    std::string plugin; // the file that owns it
    std::uint32_t formId = 0;
    std::string editorId;
    std::uint16_t flags = 0;
    std::vector<std::string> scriptNames;
    bool running = false;
    bool sleepRegistered = false;
    std::vector<std::unique_ptr<script::Instance>> instances;

    std::string Name() const {
        return ShownName(editorId) + " (" + ShownName(plugin) + ", form " + Hex(formId) + ")";
    }
};

struct World::Loaded {
    std::unique_ptr<script::Class> cls;
    std::string why;   // why there is none
    bool file = false; // a file of that name is there
};

World::World(Game& host, Transcript transcript) : host_(host), transcript_(std::move(transcript)) {
    game_.findClass = [this](const std::string& name) { return FindClass(name); };
    game_.native = [this](const std::string& className, const std::string& function,
                          const pex::Function* declared, const script::Class* owner,
                          script::Instance* self, const std::vector<Value>& args) {
        return Native(className, function, declared, owner, self, args);
    };
    game_.log = [this](const std::string& line) { Say("script log: " + line); };
    MenuFramework::Around around;
    around.say = [this](const std::string& line) { Say(line); };
    around.instances = [this] {
        std::vector<script::Instance*> all;
        for (auto& quest : quests_) {
            for (auto& instance : quest->instances) {
                all.push_back(instance.get());
            }
        }
        return all;
    };
    around.questScripts = [this](const script::Instance* of) {
        std::vector<script::Instance*> scripts;
        if (Quest* quest = QuestOf(of)) {
            for (auto& instance : quest->instances) {
                scripts.push_back(instance.get());
            }
        }
        return scripts;
    };
    menus_ = std::make_unique<MenuFramework>(game_, std::move(around));
    game_.property = [this](script::Instance* self, const std::string& property,
                            const Value* written, Value& read) {
        return menus_->Property(self, property, written, read);
    };
}

World::~World() = default;

void World::Enable(const std::string& plugin) {
    // The game's plugin list holds a file once, whatever the letter case it is named in.
    for (const std::string& e : enabled_) {
        if (SameName(e, plugin)) {
            return;
        }
    }
    enabled_.push_back(plugin);
}

void World::DisableAll() {
    enabled_.clear();
}

void World::ReadPlugins() {
    menus_->Forget();
    quests_.clear();
    classes_.clear();
    playing_ = false;
    clock_ = kNewGameClock;
    std::vector<std::string> loaded;
    std::vector<std::string> light;
    for (const std::string& name : enabled_) {
        const std::string path = "Data\\" + name;
        bool opened = false;
        const std::vector<unsigned char> bytes = ReadWholeFile(path, &opened);
        std::string notLoaded = "game plugin " + ShownName(name) + ": not loaded: ";
        if (!opened) {
            Say(notLoaded.append("there is no ").append(Shown("Data", name)));
            continue;
        }
        companion::esp::File file;
        companion::esp::Damage damage;
        if (!companion::esp::Read(bytes.data(), bytes.size(), file, damage)) {
            Say(notLoaded.append(Shown("Data", name))
                    .append(" cannot be read: ")
                    .append(damage.what)
                    .append(" (at byte " + std::to_string(damage.offset) + ")"));
            continue;
        }
        // The VR edition knows no light plugins: a light-flagged one goes into its one list.
        const bool lightList = file.decoded.light && Game::HasLightPluginList();
        (lightList ? light : loaded).push_back(name);
        const char* const where = !file.decoded.light ? ""
                                  : lightList         ? " (light: in the light plugins' list)"
                                                      : " (light-flagged, in the one list: this "
                                                        "runtime has no light plugins' list)";
        Say("game plugin " + ShownName(name) + ": loaded" + where + ", " +
            std::to_string(file.quests.size()) + " quest(s)");
        for (const companion::esp::Quest& q : file.quests) {
            auto quest = std::make_unique<Quest>();
            quest->plugin = name;
            quest->formId = q.formId;
            quest->editorId = q.editorId;
            quest->flags = q.flags;
            for (const companion::esp::AttachedScript& s : q.scripts.scripts) {
                quest->scriptNames.push_back(s.name);
            }
            quests_.push_back(std::move(quest));
        }
    }
    host_.SetLoadedPlugins(loaded);
    host_.SetLightPlugins(light);
}

void World::NewGame() {
    clock_ = kNewGameClock;
    playing_ = true;
    Say("a new game begins, on day " + Number(clock_));
    menus_->Forget();
    for (auto& quest : quests_) {
        quest->running = false;
        quest->sleepRegistered = false;
        quest->instances.clear();
    }
    for (auto& quest : quests_) {
        if ((quest->flags & kStartsWithGame) != 0) {
            StartQuest(*quest, false);
        }
    }
    menus_->ManagerReady();
}

void World::StartQuest(Quest& quest, bool fromSave) {
    quest.running = true;
    Say("quest " + quest.Name() + " starts" +
        (fromSave ? ": the loaded save did not hold it yet" : " with the game"));
    for (const std::string& name : quest.scriptNames) {
        const script::Class* cls = FindClass(name);
        if (cls == nullptr) {
            Say("script " + ShownName(name) + " of quest " + ShownName(quest.editorId) + ": " +
                classes_[LowerCase(name)]->why + "; the quest runs without it");
            continue;
        }
        if (const std::string why = MissingParent(*cls); !why.empty()) {
            game_.log("script " + ShownName(name) + " of quest " + ShownName(quest.editorId) +
                      " is not bound: " + why + "; the quest runs without it");
            continue;
        }
        quest.instances.push_back(script::MakeInstance(*cls, quest.editorId, &game_));
    }
    for (auto& instance : quest.instances) {
        RunOnInit(quest, *instance);
    }
    // Its scripts' instances are made as the game begins, and the quest then starts: unless it
    // runs once, that start is a second OnInit on the same instances.
    if ((quest.flags & kStartsWithGame) != 0 && (quest.flags & kRunsOnce) == 0 &&
        !quest.instances.empty()) {
        Say("quest " + ShownName(quest.editorId) +
            " does not run once: its scripts get OnInit again as the quest starts");
        for (auto& instance : quest.instances) {
            RunOnInit(quest, *instance);
        }
    }
}

void World::RunOnInit(const Quest& quest, script::Instance& instance) {
    if (Hears(instance, "OnInit")) {
        Say("event OnInit() on " + ShownName(instance.cls->name) + " of " +
            ShownName(quest.editorId));
        script::Run(game_, *instance.cls, &instance, "OnInit", {});
    }
}

Value World::CallGlobal(const std::string& className, const std::string& function,
                        const std::vector<Value>& args) {
    Say("a script calls " + ShownName(className) + "." + ShownName(function) + ShowArgs(args));
    Value result;
    script::RunStatic(game_, className, function, args, &result);
    return result;
}

const script::Class* World::FindClass(const std::string& name) {
    // The menu framework's classes are its own files of Data\Scripts, when it is installed: a
    // file of the same name that another mod put there replaces it, for every menu.
    const std::string key = LowerCase(name);
    if (const auto found = classes_.find(key); found != classes_.end()) {
        const Loaded& known = *found->second;
        return known.cls != nullptr || known.file ? known.cls.get() : menus_->FindClass(name);
    }
    auto loaded = std::make_unique<Loaded>();
    const std::string path = "Data\\Scripts\\" + name + ".pex";
    const std::string shown = ScriptPath(name);
    bool opened = false;
    const std::vector<unsigned char> bytes = ReadWholeFile(path, &opened);
    auto cls = std::make_unique<script::Class>();
    pex::Damage damage;
    if (!opened) {
        loaded->why = "there is no " + shown;
    } else if (!pex::Read(bytes.data(), bytes.size(), cls->script, damage)) {
        loaded->why = shown + " cannot be read: " + damage.what + " (at byte " +
                      std::to_string(damage.offset) + ")";
    } else if (cls->script.objects.size() != 1) {
        loaded->why =
            shown + " holds " + std::to_string(cls->script.objects.size()) + " objects, not one";
    } else if (!SameName(cls->script.Text(cls->script.objects[0].name), name)) {
        loaded->why =
            shown + " holds the class " + ShownName(cls->script.Text(cls->script.objects[0].name));
    } else {
        cls->name = cls->script.Text(cls->script.objects[0].name);
        loaded->cls = std::move(cls);
    }
    loaded->file = opened;
    const script::Class* framework = menus_->FindClass(name);
    if (opened && framework != nullptr) {
        Say(shown + " replaces the menu framework's own " + ShownName(framework->name) +
            ", for every menu");
    }
    const script::Class* result = opened ? loaded->cls.get() : framework;
    classes_[key] = std::move(loaded);
    return result;
}

namespace {

// The game's own classes, which every game has in its scripts' archive: a script may extend
// them without a file of Data\Scripts.
bool GameClass(const std::string& name) {
    for (const char* c : {"Form", "Quest", "Alias", "ReferenceAlias", "LocationAlias",
                          "ObjectReference", "Actor", "ActiveMagicEffect"}) {
        if (SameName(name, c)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string World::MissingParent(const script::Class& cls) {
    const script::Class* c = &cls;
    for (int up = 0; c != nullptr && up < 32; ++up) {
        const std::string parent = c->script.Text(c->script.objects[0].parent);
        if (parent.empty() || GameClass(parent)) {
            return "";
        }
        c = FindClass(parent);
        if (c == nullptr) {
            return "its parent " + ShownName(parent) + " is not there (" +
                   classes_[LowerCase(parent)]->why + ")";
        }
    }
    return "";
}

bool World::Hears(const script::Instance& instance, const std::string& event) {
    const script::Class* c = instance.cls;
    for (int up = 0; c != nullptr && up < 32; ++up) {
        if (script::FindFunction(*c, instance.state, event) != nullptr) {
            return true;
        }
        const std::string parent = c->script.Text(c->script.objects[0].parent);
        c = parent.empty() ? nullptr : FindClass(parent);
    }
    return false;
}

World::Quest* World::QuestOf(const script::Instance* instance) {
    for (auto& quest : quests_) {
        for (auto& i : quest->instances) {
            if (i.get() == instance) {
                return quest.get();
            }
        }
    }
    return nullptr;
}

const World::Quest* World::FindQuest(const std::string& editorId) const {
    for (const auto& quest : quests_) {
        if (SameName(quest->editorId, editorId)) {
            return quest.get();
        }
    }
    return nullptr;
}

Value World::Native(const std::string& className, const std::string& function,
                    const pex::Function* declared, const script::Class* owner,
                    script::Instance* self, const std::vector<Value>& args) {
    if (Value answer; menus_->Answer(owner, function, self, args, answer)) {
        return answer;
    }
    const std::string f = LowerCase(function);
    if (self != nullptr && f == "registerforsleep" && args.empty()) {
        Quest* quest = QuestOf(self);
        if (quest != nullptr) {
            quest->sleepRegistered = true;
        }
        Say(ShownName(self->form) + " is registered for sleep (Form.RegisterForSleep)");
        return Value{};
    }
    if (self != nullptr && (f == "onbeginstate" || f == "onendstate") && args.empty()) {
        return Value{}; // the game's own empty events of every script
    }
    if (SameName(className, "Utility") && f == "getcurrentgametime" && args.empty()) {
        Value now = Value::Float(static_cast<float>(clock_));
        Say("Utility.GetCurrentGameTime() = " + script::Show(now));
        return now;
    }
    if (self == nullptr && SameName(className, "Debug") && f == "notification" &&
        args.size() == 1) {
        // Quoted as the listings quote text, so that a line feed in a script's message cannot
        // print what looks like a line of the transcript's own.
        Say("notification: " + companion::text::Quoted(script::Cast(args[0], "String").s));
        return Value{};
    }
    if (self != nullptr && declared == nullptr) {
        Say("script log: error: " + ShownName(self->cls->name) + " has no function " +
            ShownName(function) + "; the result is none");
        return Value{};
    }
    return CallPlugin(className, function, declared, owner, args);
}

namespace {

// The type names of a declared function's parameters, and of the registered type codes.
std::string DeclaredTypes(const pex::Function& declared, const script::Class& owner) {
    std::string types;
    for (const pex::NameType& p : declared.parameters) {
        types += (types.empty() ? "" : ", ") + ShownName(owner.script.Text(p.type));
    }
    return types;
}

std::string RegisteredTypes(const std::vector<u64>& registered) {
    std::string types;
    for (const u64 code : registered) {
        types += (types.empty() ? "" : ", ") + std::string(script::TypeName(code));
    }
    return types;
}

// Why the declared native does not bind to the registered object: its parameters' types or its
// result's type are not the registered ones. Empty when they are.
std::string Mismatch(const Game& host, const pex::Function& declared, const script::Class& owner,
                     void* object) {
    const std::vector<u64> registered = host.NativeParameterTypes(object);
    bool same = registered.size() == declared.parameters.size();
    for (std::size_t k = 0; same && k < registered.size(); ++k) {
        same = script::TypeCode(owner.script.Text(declared.parameters[k].type)) == registered[k];
    }
    if (!same) {
        return "its compiled parameters (" + DeclaredTypes(declared, owner) +
               ") are not the registered (" + RegisteredTypes(registered) + ")";
    }
    const std::string& result = owner.script.Text(declared.returnType);
    const u64 registeredResult = host.NativeResultType(object);
    if (script::TypeCode(result) != registeredResult) {
        return "its compiled result (" + ShownName(result) + ") is not the registered (" +
               script::TypeName(registeredResult) + ")";
    }
    return "";
}

} // namespace

// A native function binds only when a class file of Data\Scripts declares it native and global
// and a plugin registered an object of that class and name whose parameters and result are the
// declared ones (every native the plugin registers is a global one).
Value World::CallPlugin(const std::string& className, const std::string& function,
                        const pex::Function* declared, const script::Class* owner,
                        const std::vector<Value>& args) {
    void* object = host_.FindNative(className, function);
    std::string why;
    if (declared == nullptr) {
        const script::Class* cls = FindClass(className);
        why = cls == nullptr
                  ? classes_[LowerCase(className)]->why
                  : ScriptPath(cls->name) + " declares no function " + ShownName(function);
    } else if ((declared->flags & kNativeFlag) == 0) {
        why = "it is not declared native";
    } else if (object == nullptr) {
        why = "no plugin registered it";
    } else if ((declared->flags & kGlobalFlag) == 0) {
        why = "it is declared without Global, and the registered function is global";
    } else {
        why = Mismatch(host_, *declared, *owner, object);
    }
    if (!why.empty()) {
        Say("script log: Unbound native function " + ShownName(className) + "." +
            ShownName(function) + " called (" + why + "); it returns none");
        return Value{};
    }
    if (args.size() != declared->parameters.size()) {
        Say("script log: error: " + ShownName(className) + "." + ShownName(function) + " takes " +
            std::to_string(declared->parameters.size()) + " argument(s), given " +
            std::to_string(args.size()) + "; the result is none");
        return Value{};
    }
    // Each argument converted to its declared type, as the game's VM hands it over; the line
    // shows what the plugin receives.
    std::vector<norvale::ScriptValue> values;
    std::vector<Value> passed;
    for (std::size_t k = 0; k < args.size(); ++k) {
        values.push_back(
            script::ToScriptValue(args[k], owner->script.Text(declared->parameters[k].type)));
        passed.push_back(script::FromScriptValue(values.back()));
    }
    const std::string call = ShownName(owner->name) + "." +
                             ShownName(owner->script.Text(declared->name)) + ShowArgs(passed);
    Say("native call: " + call);
    norvale::ScriptValue result = NoneValue();
    host_.InvokeNative(object, values, &result);
    // The result as the game reads it: its type code, then the value of that type.
    const u64 resultType = host_.NativeResultType(object);
    if (script::TypeCodeOf(result) != resultType) {
        Say("script log: error: " + call + " gave a result of type code " +
            std::to_string(script::TypeCodeOf(result)) + ", not its registered " +
            script::TypeName(resultType) + "; the result is none");
        return Value{};
    }
    Value value = script::FromScriptValue(result);
    if (resultType != kNoneValue) {
        Say("native result: " + call + " = " + script::Show(value));
    }
    return value;
}

void World::Raise(const std::string& event, const std::vector<Value>& args) {
    for (auto& quest : quests_) {
        if (!quest->running || !quest->sleepRegistered) {
            continue;
        }
        for (auto& instance : quest->instances) {
            if (!Hears(*instance, event)) {
                continue;
            }
            Say("event " + event + ShowArgs(args) + " on " + ShownName(instance->cls->name) +
                " of " + ShownName(quest->editorId));
            script::Run(game_, *instance->cls, instance.get(), event, args);
        }
    }
}

void World::Sleep(float hours, bool interrupted, float hoursSlept) {
    const auto start = static_cast<float>(clock_);
    const auto desiredEnd = static_cast<float>(clock_ + static_cast<double>(hours) / 24.0);
    Say("the player sleeps " + Number(static_cast<double>(hours)) + " hours from day " +
        Number(clock_) +
        (interrupted
             ? ", interrupted: woken after " + Number(static_cast<double>(hoursSlept)) + " hours"
             : std::string()));
    bool anyRegistered = false;
    for (const auto& quest : quests_) {
        anyRegistered = anyRegistered || (quest->running && quest->sleepRegistered);
    }
    if (!anyRegistered) {
        Say("no form is registered for sleep: no script hears of it");
    }
    Raise("OnSleepStart", {Value::Float(start), Value::Float(desiredEnd)});
    clock_ += static_cast<double>(interrupted ? hoursSlept : hours) / 24.0;
    Raise("OnSleepStop", {Value::Bool(interrupted)});
}

void World::SleepStopOnly(bool interrupted) {
    Say("a sleep that began before any script heard of it ends");
    Raise("OnSleepStop", {Value::Bool(interrupted)});
}

void World::Wait(float hours) {
    clock_ += static_cast<double>(hours) / 24.0;
    Say("the player waits " + Number(static_cast<double>(hours)) + " hours; the clock is at day " +
        Number(clock_) + " and no script event is raised");
}

bool World::Running(const std::string& quest) const {
    const Quest* q = FindQuest(quest);
    return q != nullptr && q->running;
}

bool World::RegisteredForSleep(const std::string& quest) const {
    const Quest* q = FindQuest(quest);
    return q != nullptr && q->running && q->sleepRegistered;
}

Value World::Variable(const std::string& quest, const std::string& scriptName,
                      const std::string& variable) const {
    const Quest* q = FindQuest(quest);
    if (q == nullptr) {
        return Value{};
    }
    for (const auto& instance : q->instances) {
        if (SameName(instance->cls->name, scriptName)) {
            const auto found = instance->variables.find(LowerCase(variable));
            return found == instance->variables.end() ? Value{} : found->second.first;
        }
    }
    return Value{};
}

// ---- the world's part of a save, through its text's own unit (world_save.h).

WorldSave World::Saved() const {
    WorldSave save;
    save.clock = clock_;
    for (const auto& quest : quests_) {
        if (!quest->running) {
            continue;
        }
        WorldSave::Quest& q = save.quests.emplace_back();
        q.plugin = quest->plugin;
        q.formId = quest->formId;
        q.sleepRegistered = quest->sleepRegistered;
        for (const auto& instance : quest->instances) {
            WorldSave::Script& s = q.scripts.emplace_back();
            s.name = instance->cls->name;
            s.state = instance->state;
            for (const auto& [name, slot] : instance->variables) {
                // The only object these scripts can hold is their own instance.
                const Value& v = slot.first;
                const bool other = v.kind == Value::Kind::Object && v.object != instance.get();
                s.variables.push_back({name, other ? Value{} : v});
            }
        }
    }
    return save;
}

void World::Save(std::ostream& out) const {
    WriteWorldSave(Saved(), out);
}

namespace {

// What `value` is ("an Int", "none", ...) when a variable declared `type` cannot hold it, and
// empty when it can: an Int, Float, Bool or String variable only ever holds its type (none
// written to one is its type's default), an array variable an array of its element type or
// none, an object variable an object or none.
std::string Misfit(const Value& value, const std::string& type) {
    const struct {
        const char* type;
        Value::Kind kind;
    } typed[] = {{"Int", Value::Kind::Int},
                 {"Float", Value::Kind::Float},
                 {"Bool", Value::Kind::Bool},
                 {"String", Value::Kind::String}};
    std::string held = "none";
    switch (value.kind) {
    case Value::Kind::Int:
        held = "an Int";
        break;
    case Value::Kind::Float:
        held = "a Float";
        break;
    case Value::Kind::Bool:
        held = "a Bool";
        break;
    case Value::Kind::String:
        held = "a String";
        break;
    case Value::Kind::Object:
        held = "an object";
        break;
    case Value::Kind::Array:
        held = "an array of " + value.elementType;
        break;
    case Value::Kind::None:
        break;
    }
    // An array variable holds an array of its element type, or none.
    if (type.size() > 2 && type.compare(type.size() - 2, 2, "[]") == 0) {
        const bool fits = value.kind == Value::Kind::None ||
                          (value.kind == Value::Kind::Array &&
                           SameName(value.elementType, type.substr(0, type.size() - 2)));
        return fits ? "" : held;
    }
    for (const auto& t : typed) {
        if (SameName(type, t.type)) {
            return value.kind == t.kind ? "" : held;
        }
    }
    const bool object = value.kind == Value::Kind::Object || value.kind == Value::Kind::None;
    return object ? "" : held;
}

} // namespace

World::Quest* World::QuestSaved(const WorldSave::Quest& saved) {
    for (auto& quest : quests_) {
        if (SameName(quest->plugin, saved.plugin) && quest->formId == saved.formId) {
            return quest.get();
        }
    }
    return nullptr;
}

std::string World::Refusal(const WorldSave& save) {
    for (const WorldSave::Quest& s : save.quests) {
        const Quest* quest = QuestSaved(s);
        for (const WorldSave::Script& saved : s.scripts) {
            const script::Class* cls = quest != nullptr ? FindClass(saved.name) : nullptr;
            if (cls == nullptr || !MissingParent(*cls).empty()) {
                continue; // dropped as the save loads, with a line saying why
            }
            for (const WorldSave::Variable& variable : saved.variables) {
                for (const pex::Variable& declared : cls->script.objects[0].variables) {
                    if (!SameName(cls->script.Text(declared.name), variable.name)) {
                        continue;
                    }
                    const std::string& type = cls->script.Text(declared.type);
                    const std::string held = Misfit(variable.value, type);
                    if (!held.empty()) {
                        return "the variable " + ShownName(variable.name) + " of script " +
                               ShownName(cls->name) + " of quest " + ShownName(quest->editorId) +
                               " holds " + held + ", and " + ScriptPath(cls->name) +
                               " declares it " + ShownName(type) + ": no game holds that in it";
                    }
                }
            }
        }
    }
    return "";
}

bool World::Load(std::istream& in, std::string* why) {
    WorldSave save;
    std::string reason;
    if (!ReadWorldSave(in, save, &reason)) {
        *why = "the world's part of the save cannot be read: " + reason;
    } else if (reason = Refusal(save); !reason.empty()) {
        *why = "the world's part of the save cannot be loaded: " + reason;
    } else {
        Load(save);
        return true;
    }
    Say("the save is refused: " + *why + "; nothing of it is taken");
    return false;
}

void World::Load(const WorldSave& save) {
    menus_->Forget();
    for (auto& quest : quests_) {
        quest->running = false;
        quest->sleepRegistered = false;
        quest->instances.clear();
    }
    // A save made before the world had a part in it holds nothing of it: a game of no quests.
    clock_ = save.held ? save.clock : kNewGameClock;
    playing_ = true;
    Say("the save is loaded; the clock is at day " + Number(clock_));
    for (const WorldSave::Quest& s : save.quests) {
        Quest* quest = QuestSaved(s);
        if (quest == nullptr) {
            Say("the save's quest " + Hex(s.formId) + " of " + ShownName(s.plugin) +
                " is dropped: that game plugin is not loaded");
            continue;
        }
        quest->running = true;
        quest->sleepRegistered = s.sleepRegistered;
        for (const WorldSave::Script& saved : s.scripts) {
            const script::Class* cls = FindClass(saved.name);
            if (cls == nullptr) {
                Say("script " + ShownName(saved.name) + " of quest " + ShownName(quest->editorId) +
                    ": " + classes_[LowerCase(saved.name)]->why +
                    "; its saved variables are dropped");
                continue;
            }
            if (const std::string why = MissingParent(*cls); !why.empty()) {
                game_.log("script " + ShownName(saved.name) + " of quest " +
                          ShownName(quest->editorId) + " is not bound: " + why +
                          "; its saved variables are dropped");
                continue;
            }
            auto instance = script::MakeInstance(*cls, quest->editorId, &game_);
            instance->state = saved.state;
            for (const WorldSave::Variable& variable : saved.variables) {
                const auto slot = instance->variables.find(LowerCase(variable.name));
                if (slot == instance->variables.end()) {
                    // A mod's update removed it: the game drops it and loads the rest.
                    Say("the save's variable " + ShownName(variable.name) + " of script " +
                        ShownName(cls->name) + " of quest " + ShownName(quest->editorId) +
                        " is dropped: " + ScriptPath(cls->name) + " does not declare it");
                    continue;
                }
                slot->second.first = variable.value.kind == Value::Kind::Object
                                         ? Value::Object(instance.get())
                                         : variable.value;
            }
            quest->instances.push_back(std::move(instance));
        }
        Say("the save holds quest " + quest->Name() + ", " +
            std::to_string(quest->instances.size()) + " script(s)" +
            (quest->sleepRegistered ? ", registered for sleep" : ""));
    }
    for (auto& quest : quests_) {
        if (!quest->running && (quest->flags & kStartsWithGame) != 0) {
            StartQuest(*quest, true);
        }
    }
    // After every script heard of the load: the menus that made their registrations again.
    menus_->ManagerReady();
}

} // namespace substitute
