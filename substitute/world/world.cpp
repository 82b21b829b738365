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
using script::kDeepestParents;
using script::ShowArgs;
using script::Value;

namespace {

// A new game begins at eight in the morning of its first day: a clock that is not zero, so that
// a script which pays the clock instead of the time slept shows.
constexpr double kNewGameClock = 8.0 / 24.0;
constexpr std::uint16_t kStartsWithGame = 0x0001;
constexpr std::uint16_t kRunsOnce = 0x0100;
constexpr std::uint8_t kGlobalFlag = 0x01;
constexpr std::uint8_t kNativeFlag = 0x02;
// The game's base master, which the game loads first whatever its plugin list says, and the
// player's reference among its objects.
constexpr const char* kBaseMaster = "Skyrim.esm";
constexpr std::uint32_t kPlayerReference = 0x000014;
// A form id's low 24 bits are its object id; the top byte names the file.
constexpr std::uint32_t kObjectIdBits = 0x00FFFFFF;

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

std::string Hex2(std::uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(v));
    return text;
}

bool Among(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names) {
        if (SameName(n, name)) {
            return true;
        }
    }
    return false;
}

// The file a form id of a file names (its masters, then itself, as `files` lists them), or
// empty when its top byte names none.
std::string OwnerOf(const std::vector<std::string>& files, std::uint32_t formId) {
    const std::uint32_t index = formId >> 24;
    return index < files.size() ? files[index] : std::string();
}

// Why a form id names no file of `files`, for a line.
std::string NoOwner(const std::vector<std::string>& files, std::uint32_t formId) {
    return "its top byte " + Hex2(formId >> 24) + " names no file: the file has " +
           std::to_string(files.size() - 1) + " master(s), and its own records take " +
           Hex2(static_cast<std::uint32_t>(files.size() - 1));
}

} // namespace

// What scripts are attached to: a quest, or one of its reference aliases.
struct World::Holder {
    std::vector<companion::esp::AttachedScript> scripts; // as its game plugin attaches them
    bool sleepRegistered = false;
    std::vector<std::unique_ptr<script::Instance>> instances;

    void Reset() {
        sleepRegistered = false;
        instances.clear();
    }
};

struct World::Alias : World::Holder {
    std::uint32_t id = 0;
    std::string name;
    bool player = false; // filled with the player
    std::string fill;    // how it is filled, for the transcript
};

struct World::Quest : World::Holder {
    std::string plugin;       // the file that owns it: its own, or the master whose record it is
    std::uint32_t formId = 0; // its object id, the low 24 bits of the form id
    std::string file;         // the file whose record defines it
    std::vector<std::string> files; // that file's masters and then itself, as form ids index them
    std::string editorId;
    std::uint16_t flags = 0;
    std::vector<Alias> aliases;
    bool running = false;

    std::string Name() const {
        return ShownName(editorId) + " (" + ShownName(plugin) + ", form " + Hex(formId) + ")";
    }
};

namespace {

// What a script is attached to, for a line: " of quest Q", " on alias A of quest Q".
std::string Of(const std::string& quest, const std::string* alias) {
    return (alias != nullptr ? " on alias " + ShownName(*alias) : std::string()) + " of quest " +
           ShownName(quest);
}

// What an event runs on, for its line: "Q", or "A of Q" for an alias's script.
std::string Target(const std::string& quest, const std::string* alias) {
    return (alias != nullptr ? ShownName(*alias) + " of " : std::string()) + ShownName(quest);
}

} // namespace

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
            for (Alias& alias : quest->aliases) {
                for (auto& instance : alias.instances) {
                    all.push_back(instance.get());
                }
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
    // The base master is the game's own: loaded first, with no file of it in Data.
    loaded_ = {kBaseMaster};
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
        // The game loads no plugin before its masters, nor one whose master it does not have:
        // its records would name files that are not there.
        const std::vector<std::string>& masters = file.decoded.masters;
        std::string missing;
        std::string listed;
        for (const std::string& master : masters) {
            if (missing.empty() && !Among(loaded_, master)) {
                missing = master;
            }
            listed += (listed.empty() ? ", master(s) " : ", ") + ShownName(master);
        }
        if (!missing.empty()) {
            Say(notLoaded + "its master " + ShownName(missing) + " is neither the game's " +
                kBaseMaster + " nor a game plugin loaded before it");
            continue;
        }
        // The VR edition knows no light plugins: a light-flagged one goes into its one list.
        const bool lightList = file.decoded.light && Game::HasLightPluginList();
        (lightList ? light : loaded).push_back(name);
        loaded_.push_back(name);
        const char* const where = !file.decoded.light ? ""
                                  : lightList         ? " (light: in the light plugins' list)"
                                                      : " (light-flagged, in the one list: this "
                                                        "runtime has no light plugins' list)";
        Say("game plugin " + ShownName(name) + ": loaded" + where + ", " +
            std::to_string(file.quests.size()) + " quest(s)" + listed);
        std::vector<std::string> files = masters;
        files.push_back(name);
        for (const companion::esp::Quest& q : file.quests) {
            ReadQuest(name, files, q);
        }
    }
    host_.SetLoadedPlugins(loaded);
    host_.SetLightPlugins(light);
}

void World::ReadQuest(const std::string& file, const std::vector<std::string>& files,
                      const companion::esp::Quest& record) {
    const std::string in = "game plugin " + ShownName(file) + ": ";
    const std::string owner = OwnerOf(files, record.formId);
    if (owner.empty()) {
        Say(in + "its quest " + ShownName(record.editorId) + " (form " + Hex(record.formId) +
            ") is not loaded: " + NoOwner(files, record.formId));
        return;
    }
    auto quest = std::make_unique<Quest>();
    quest->plugin = owner;
    quest->formId = record.formId & kObjectIdBits;
    quest->file = file;
    quest->files = files;
    quest->editorId = record.editorId;
    quest->flags = record.flags;
    quest->scripts = record.scripts.scripts;
    for (const companion::esp::Alias& a : record.aliases) {
        Alias& alias = quest->aliases.emplace_back();
        alias.id = a.id;
        alias.name = a.name;
        const std::string reference = OwnerOf(files, a.forcedReference);
        const std::uint32_t object = a.forcedReference & kObjectIdBits;
        if (!a.forced) {
            alias.fill = "empty: it is forced to no reference, and the substitute game fills an "
                         "alias with its forced reference only";
        } else if (reference.empty()) {
            alias.fill = "empty: its forced reference " + Hex(a.forcedReference) +
                         " names no "
                         "reference: " +
                         NoOwner(files, a.forcedReference);
        } else if (SameName(reference, kBaseMaster) && object == kPlayerReference) {
            alias.player = true;
            alias.fill = "filled with the player (its forced reference " + Hex(object) + " of " +
                         kBaseMaster + ")";
        } else {
            alias.fill = "empty: its forced reference " + Hex(object) + " of " +
                         ShownName(reference) + " is none the substitute game has";
        }
    }
    // The VMAD's scripts for each alias, matched to the alias by its id in this quest.
    for (const companion::esp::AliasScripts& attached : record.scripts.aliases) {
        const std::string scripts = in + "the scripts of alias " +
                                    std::to_string(attached.aliasId) + " of quest " +
                                    ShownName(record.editorId) + " are not bound: ";
        const std::string aliasQuest = OwnerOf(files, attached.questFormId);
        if (aliasQuest.empty() || !SameName(aliasQuest, quest->plugin) ||
            (attached.questFormId & kObjectIdBits) != quest->formId) {
            Say(scripts + "their alias is named as one of the quest " + Hex(attached.questFormId) +
                ", not of this one");
            continue;
        }
        Alias* alias = nullptr;
        for (Alias& a : quest->aliases) {
            if (attached.aliasId >= 0 && a.id == static_cast<std::uint32_t>(attached.aliasId)) {
                alias = &a;
            }
        }
        if (alias == nullptr) {
            Say(scripts + "the quest has no alias of that id");
            continue;
        }
        alias->scripts.insert(alias->scripts.end(), attached.scripts.begin(),
                              attached.scripts.end());
    }
    if (!SameName(owner, file)) {
        Say(in + "its quest " + ShownName(record.editorId) + " (form " + Hex(record.formId) +
            ") is the record " + Hex(quest->formId) + " of its master " + ShownName(owner) +
            ", which it changes");
    }
    // A later file's record of the same form takes the place of the earlier one, as the game's
    // load order gives it.
    for (auto& earlier : quests_) {
        if (SameName(earlier->plugin, quest->plugin) && earlier->formId == quest->formId) {
            Say(in + "its quest " + ShownName(quest->editorId) + " takes the place of " +
                earlier->Name() + " of " + ShownName(earlier->file));
            earlier = std::move(quest);
            return;
        }
    }
    quests_.push_back(std::move(quest));
}

void World::ResetQuests() {
    for (auto& quest : quests_) {
        quest->running = false;
        quest->Reset();
        for (Alias& alias : quest->aliases) {
            alias.Reset();
        }
    }
}

void World::NewGame() {
    clock_ = kNewGameClock;
    playing_ = true;
    Say("a new game begins, on day " + Number(clock_));
    menus_->Forget();
    ResetQuests();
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
    std::vector<Made> made;
    for (const companion::esp::AttachedScript& attached : quest.scripts) {
        if (script::Instance* instance = Bind(attached, quest, quest, nullptr)) {
            made.push_back({instance, &quest, nullptr});
        }
    }
    for (Alias& alias : quest.aliases) {
        Say("alias " + ShownName(alias.name) + " of quest " + ShownName(quest.editorId) + ": " +
            alias.fill);
        for (const companion::esp::AttachedScript& attached : alias.scripts) {
            if (script::Instance* instance = Bind(attached, alias, quest, &alias)) {
                made.push_back({instance, &quest, &alias});
            }
        }
    }
    for (const Made& m : made) {
        RunOnInit(m);
    }
    // Its scripts' instances are made as the game begins, and the quest then starts: unless it
    // runs once, that start is a second OnInit on the same instances.
    if ((quest.flags & kStartsWithGame) != 0 && (quest.flags & kRunsOnce) == 0 && !made.empty()) {
        Say("quest " + ShownName(quest.editorId) +
            " does not run once: its scripts get OnInit again as the quest starts");
        for (const Made& m : made) {
            RunOnInit(m);
        }
    }
}

script::Instance* World::Bind(const companion::esp::AttachedScript& attached, Holder& holder,
                              const Quest& quest, const Alias* alias) {
    const std::string of = "script " + ShownName(attached.name) +
                           Of(quest.editorId, alias != nullptr ? &alias->name : nullptr);
    const char* const without =
        alias != nullptr ? "; the alias runs without it" : "; the quest runs without it";
    const script::Class* cls = FindClass(attached.name);
    if (cls == nullptr) {
        Say(of + ": " + classes_[LowerCase(attached.name)]->why + without);
        return nullptr;
    }
    // The game's script log says so, as the game binds no script whose class it cannot make.
    if (const std::string why = MissingParent(*cls); !why.empty()) {
        game_.log(of + " is not bound: " + why + without);
        return nullptr;
    }
    holder.instances.push_back(
        script::MakeInstance(*cls, alias != nullptr ? alias->name : quest.editorId, &game_));
    script::Instance& instance = *holder.instances.back();
    SetProperties(attached, instance, quest, of);
    return &instance;
}

namespace {

// The value a game plugin gives a property, or none with what it is when the world has no value
// for it (an object: the substitute game gives a script no forms).
bool GivenValue(const companion::esp::Property& p, Value& value, std::string& given) {
    static const char* const kTypes[] = {"String", "Int", "Float", "Bool"};
    const bool array = p.type >= 11 && p.type <= 15;
    const int base = array ? p.type - 10 : p.type;
    if (base == 1) {
        given = array ? "an array of objects" : "an object";
        return false;
    }
    if (base < 2 || base > 5) {
        given = "a value of type " + std::to_string(p.type);
        return false;
    }
    const std::string type = kTypes[base - 2];
    const auto one = [&](const companion::esp::PropertyValue& v) {
        switch (base) {
        case 2:
            return Value::String(v.text);
        case 3:
            return Value::Int(v.integer);
        case 4:
            return Value::Float(v.real);
        default:
            return Value::Bool(v.boolean);
        }
    };
    const char* const article = base == 3 ? "an " : "a ";
    if (array) {
        given = article + type + "[]";
        if (p.values.empty()) {
            value = Value{}; // an array of no element is none, as a script's new array is never
            return true;
        }
        value = Value::Array(type, p.values.size());
        for (std::size_t k = 0; k < p.values.size(); ++k) {
            (*value.elements)[k] = one(p.values[k]);
        }
        return true;
    }
    given = article + type;
    if (p.values.empty()) {
        given += " without its value";
        return false;
    }
    value = one(p.values[0]);
    return true;
}

} // namespace

namespace {

// A property's line: `property` (what it is, of what script) and what became of it.
std::string PropertyLine(const std::string& property, const std::string& what) {
    return property + " " + what;
}

} // namespace

void World::SetProperties(const companion::esp::AttachedScript& attached,
                          script::Instance& instance, const Quest& quest, const std::string& of) {
    for (const companion::esp::Property& p : attached.properties) {
        const std::string property =
            of + ": its property " + ShownName(p.name) + " from " + ShownName(quest.file);
        Value value;
        std::string given;
        if (!GivenValue(p, value, given)) {
            Say(PropertyLine(property, "is not set: the game plugin gives " + given +
                                           ", which the substitute game gives no script"));
            continue;
        }
        // The type the class or a parent declares it of, where a class file declares it.
        const script::Class* c = instance.cls;
        std::string declared;
        for (int up = 0; c != nullptr && declared.empty() && up < kDeepestParents; ++up) {
            for (const pex::Property& d : c->script.objects[0].properties) {
                if (SameName(c->script.Text(d.name), p.name)) {
                    declared = c->script.Text(d.type);
                    break;
                }
            }
            c = declared.empty() ? script::ParentOf(game_, *c) : nullptr;
        }
        const std::string wanted = given.substr(given.find(' ') + 1);
        if (!declared.empty() && !SameName(declared, wanted)) {
            Say(PropertyLine(property, "is not set: the game plugin gives " + given +
                                           ", and it is declared " + ShownName(declared)));
            continue;
        }
        if (const std::string why = script::SetProperty(game_, instance, p.name, value);
            !why.empty()) {
            Say(PropertyLine(property, "is not set: " + why));
            continue;
        }
        Say(PropertyLine(property, "is set to " + script::Show(value)));
    }
}

void World::RunOnInit(const Made& made) {
    script::Instance& instance = *made.instance;
    if (Hears(instance, "OnInit")) {
        Say("event OnInit() on " + ShownName(instance.cls->name) + " of " +
            Target(made.quest->editorId, made.alias != nullptr ? &made.alias->name : nullptr));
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
    for (int up = 0; c != nullptr && up < kDeepestParents; ++up) {
        const std::string parent = c->script.Text(c->script.objects[0].parent);
        if (parent.empty() || GameClass(parent)) {
            return "";
        }
        const script::Class* child = c;
        c = FindClass(parent);
        if (c == nullptr) {
            return "its parent " +
                   (child != &cls ? ShownName(child->name) + "'s parent " : std::string()) +
                   ShownName(parent) + " is not there (" + classes_[LowerCase(parent)]->why + ")";
        }
    }
    return "its parents go on past " + std::to_string(kDeepestParents) +
           " classes (a class that is its own parent's parent?)";
}

bool World::Hears(const script::Instance& instance, const std::string& event) {
    return script::FindInherited(game_, *instance.cls, instance.state, event) != nullptr;
}

World::Quest* World::QuestOf(const script::Instance* instance) {
    for (auto& quest : quests_) {
        for (auto& i : quest->instances) {
            if (i.get() == instance) {
                return quest.get();
            }
        }
        for (Alias& alias : quest->aliases) {
            for (auto& i : alias.instances) {
                if (i.get() == instance) {
                    return quest.get();
                }
            }
        }
    }
    return nullptr;
}

World::Holder* World::HolderOf(const script::Instance* instance) {
    Quest* quest = QuestOf(instance);
    if (quest == nullptr) {
        return nullptr;
    }
    for (Alias& alias : quest->aliases) {
        for (auto& i : alias.instances) {
            if (i.get() == instance) {
                return &alias;
            }
        }
    }
    return quest;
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
        // The form (or alias) that the script is attached to is registered, and only it.
        if (Holder* holder = HolderOf(self)) {
            holder->sleepRegistered = true;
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

void World::Send(Holder& holder, const Quest& quest, const Alias* alias, const std::string& event,
                 const std::vector<Value>& args) {
    for (auto& instance : holder.instances) {
        if (!Hears(*instance, event)) {
            continue;
        }
        Say("event " + event + ShowArgs(args) + " on " + ShownName(instance->cls->name) + " of " +
            Target(quest.editorId, alias != nullptr ? &alias->name : nullptr));
        script::Run(game_, *instance->cls, instance.get(), event, args);
    }
}

void World::Raise(const std::string& event, const std::vector<Value>& args) {
    for (auto& quest : quests_) {
        if (!quest->running) {
            continue;
        }
        if (quest->sleepRegistered) {
            Send(*quest, *quest, nullptr, event, args);
        }
        for (Alias& alias : quest->aliases) {
            if (alias.sleepRegistered) {
                Send(alias, *quest, &alias, event, args);
            }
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
        for (const Alias& alias : quest->aliases) {
            anyRegistered = anyRegistered || (quest->running && alias.sleepRegistered);
        }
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
    std::vector<const script::Instance*> instances;
    for (const auto& instance : q->instances) {
        instances.push_back(instance.get());
    }
    for (const Alias& alias : q->aliases) {
        for (const auto& instance : alias.instances) {
            instances.push_back(instance.get());
        }
    }
    for (const script::Instance* instance : instances) {
        if (SameName(instance->cls->name, scriptName)) {
            const auto found = instance->variables.find(LowerCase(variable));
            return found == instance->variables.end() ? Value{} : found->second.first;
        }
    }
    return Value{};
}

// ---- the world's part of a save, through its text's own unit (world_save.h).

namespace {

void SaveScripts(const std::vector<std::unique_ptr<script::Instance>>& instances,
                 std::vector<WorldSave::Script>& scripts) {
    for (const auto& instance : instances) {
        WorldSave::Script& s = scripts.emplace_back();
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

} // namespace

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
        SaveScripts(quest->instances, q.scripts);
        for (const Alias& alias : quest->aliases) {
            if (!alias.instances.empty()) {
                WorldSave::Alias& a = q.aliases.emplace_back();
                a.id = alias.id;
                a.sleepRegistered = alias.sleepRegistered;
                SaveScripts(alias.instances, a.scripts);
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

World::Quest* World::QuestSaved(const WorldSave::Quest& saved, std::string* why) {
    for (auto& quest : quests_) {
        if (SameName(quest->plugin, saved.plugin) && quest->formId == saved.formId) {
            return quest.get();
        }
    }
    if (why != nullptr) {
        *why = Among(loaded_, saved.plugin)
                   ? "no game plugin loaded holds a quest " + Hex(saved.formId) + " of it"
                   : "that game plugin is not loaded";
    }
    return nullptr;
}

std::string World::Refusal(const WorldSave& save) {
    for (const WorldSave::Quest& s : save.quests) {
        const Quest* quest = QuestSaved(s);
        if (quest == nullptr) {
            continue; // dropped as the save loads, with a line saying why
        }
        std::vector<const WorldSave::Script*> scripts;
        for (const WorldSave::Script& saved : s.scripts) {
            scripts.push_back(&saved);
        }
        for (const WorldSave::Alias& alias : s.aliases) {
            for (const WorldSave::Script& saved : alias.scripts) {
                scripts.push_back(&saved);
            }
        }
        for (const WorldSave::Script* saved : scripts) {
            const script::Class* cls = FindClass(saved->name);
            if (cls == nullptr || !MissingParent(*cls).empty()) {
                continue; // dropped as the save loads, with a line saying why
            }
            for (const WorldSave::Variable& variable : saved->variables) {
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

void World::Restore(Holder& holder, const Quest& quest, const Alias* alias,
                    const std::vector<WorldSave::Script>& saved, std::vector<Made>& made) {
    const std::string* aliasName = alias != nullptr ? &alias->name : nullptr;
    for (const WorldSave::Script& script : saved) {
        std::string of = "script " + ShownName(script.name) + Of(quest.editorId, aliasName);
        const script::Class* cls = FindClass(script.name);
        if (cls == nullptr) {
            Say(of + ": " + classes_[LowerCase(script.name)]->why +
                "; its saved variables are dropped");
            continue;
        }
        if (const std::string why = MissingParent(*cls); !why.empty()) {
            game_.log(of.append(" is not bound: ")
                          .append(why)
                          .append("; its saved variables are dropped"));
            continue;
        }
        auto instance =
            script::MakeInstance(*cls, alias != nullptr ? alias->name : quest.editorId, &game_);
        instance->state = script.state;
        for (const WorldSave::Variable& variable : script.variables) {
            const auto slot = instance->variables.find(LowerCase(variable.name));
            if (slot == instance->variables.end()) {
                // A mod's update removed it: the game drops it and loads the rest.
                Say("the save's variable " + ShownName(variable.name) + " of " + of +
                    " is dropped: " + ScriptPath(cls->name) + " does not declare it");
                continue;
            }
            slot->second.first = variable.value.kind == Value::Kind::Object
                                     ? Value::Object(instance.get())
                                     : variable.value;
        }
        holder.instances.push_back(std::move(instance));
    }
    // A script its game plugin attaches that the save does not hold (added by a mod's update, or
    // whose class was not there when the save was made) is bound now, as a new one.
    for (const companion::esp::AttachedScript& attached : holder.scripts) {
        bool held = false;
        for (const WorldSave::Script& script : saved) {
            held = held || SameName(script.name, attached.name);
        }
        if (held) {
            continue;
        }
        if (script::Instance* instance = Bind(attached, holder, quest, alias)) {
            Say("script " + ShownName(attached.name) + Of(quest.editorId, aliasName) +
                ": the loaded save did not hold it yet; it is bound now");
            made.push_back({instance, &quest, alias});
        }
    }
}

void World::Load(const WorldSave& save) {
    menus_->Forget();
    ResetQuests();
    // A save made before the world had a part in it holds nothing of it: a game of no quests.
    clock_ = save.held ? save.clock : kNewGameClock;
    playing_ = true;
    Say("the save is loaded; the clock is at day " + Number(clock_));
    std::vector<Made> made;
    std::vector<Quest*> held;
    for (const WorldSave::Quest& s : save.quests) {
        std::string why;
        Quest* quest = QuestSaved(s, &why);
        if (quest == nullptr) {
            Say("the save's quest " + Hex(s.formId) + " of " + ShownName(s.plugin) +
                " is dropped: " + why);
            continue;
        }
        held.push_back(quest);
        quest->running = true;
        quest->sleepRegistered = s.sleepRegistered;
        Restore(*quest, *quest, nullptr, s.scripts, made);
        for (const WorldSave::Alias& a : s.aliases) {
            bool known = false;
            for (const Alias& alias : quest->aliases) {
                known = known || alias.id == a.id;
            }
            if (!known) {
                Say("the save's alias " + std::to_string(a.id) + " of quest " +
                    ShownName(quest->editorId) + " is dropped, with its " +
                    std::to_string(a.scripts.size()) + " script(s): the quest has no alias " +
                    std::to_string(a.id));
            }
        }
        std::string aliases;
        for (Alias& alias : quest->aliases) {
            const WorldSave::Alias* saved = nullptr;
            for (const WorldSave::Alias& a : s.aliases) {
                saved = a.id == alias.id ? &a : saved;
            }
            alias.sleepRegistered = saved != nullptr && saved->sleepRegistered;
            Restore(alias, *quest, &alias,
                    saved != nullptr ? saved->scripts : std::vector<WorldSave::Script>{}, made);
            if (!alias.instances.empty()) {
                aliases += "; its alias " + ShownName(alias.name) + ", " +
                           std::to_string(alias.instances.size()) + " script(s)" +
                           (alias.sleepRegistered ? ", registered for sleep" : "");
            }
        }
        Say("the save holds quest " + quest->Name() + ", " +
            std::to_string(quest->instances.size()) + " script(s)" +
            (quest->sleepRegistered ? ", registered for sleep" : "") + aliases);
    }
    for (const Made& m : made) {
        RunOnInit(m);
    }
    // Right after the load, the scripts on an alias filled with the player hear of it.
    for (Quest* quest : held) {
        for (Alias& alias : quest->aliases) {
            if (alias.player) {
                Send(alias, *quest, &alias, "OnPlayerLoadGame", {});
            }
        }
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
