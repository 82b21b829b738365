// The world's part of a save written one line a thing and read back line by line, each line
// whole or the save refused: a save that is taken half is worse than one not taken.
#include "substitute/world/world_save.h"

#include "companion/text/text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <set>

namespace substitute {
namespace {

using companion::text::ShownName;
using script::Value;

// Turns the world's part of a save into lines of text and reads it back. WriteWorldSave puts out
// this heading, the clock, then each quest line followed by its scripts with their variables and
// by its aliases with theirs, and closes with "end". ReadWorldSave goes the other way: Lines
// splits the stream into words, the Read...Line functions and the From... functions parse those
// words, and Reader keeps the nesting and words the refusals. The heading is compared as a whole
// line, so changing it makes saves written before unreadable.
constexpr const char* kHeading = "norvale-world 1";

// ---- names and values as words of a line

bool Plain(unsigned char byte) {
    // Space separates words and '%' starts an escape, so neither may stand for itself; control
    // bytes, 0x7F and everything from 0x80 up are escaped too, which keeps a written name
    // printable ASCII.
    return byte > 0x20 && byte < 0x7F && byte != '%';
}

// A name as exactly one word that is never empty: "a b" becomes "a%20b", and an empty name becomes
// "-". An empty word would put two spaces in a row, and Lines::Next gives such a line no words at
// all.
std::string NameWord(const std::string& name) {
    if (name.empty()) {
        return "-";
    }
    // The bare dash already stands for the empty name, so a name that really is a dash is escaped;
    // FromNameWord turns "%2D" back into it.
    if (name == "-") {
        return "%2D";
    }
    std::string word;
    for (const char c : name) {
        // Taken as unsigned so that a byte from 0x80 up is not sign-extended: 0xE9 must print as
        // "%E9", which with its terminator just fills the four chars of the buffer.
        const auto byte = static_cast<unsigned char>(c);
        if (Plain(byte)) {
            word += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(byte));
            word += escaped;
        }
    }
    return word;
}

// The digit's value, or -1 for any other character. Lowercase is accepted although the writers
// here put out uppercase.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Exactly `digits` hexadecimal digits.
bool FromHex(const std::string& word, std::size_t digits, std::uint64_t& value) {
    if (word.size() != digits) {
        return false;
    }
    // The result is built in place, four bits a digit ("1F" gives 1, then 31), so after a failure
    // it holds a partial number. The callers ask for 2, 8 or 16 digits; more than 16 would push
    // the first ones out of the 64 bits.
    value = 0;
    for (const char c : word) {
        const int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
}

// The inverse of NameWord. It also takes escapes that NameWord would not have needed, such as
// "%41" for "A", but refuses a raw byte that should have been escaped. On failure `name` may hold
// the part decoded so far.
bool FromNameWord(const std::string& word, std::string& name) {
    name.clear();
    if (word == "-") {
        return true;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto byte = static_cast<unsigned char>(word[i]);
        if (byte != '%') {
            if (!Plain(byte)) {
                return false;
            }
            name += word[i];
            continue;
        }
        std::uint64_t escaped = 0;
        // At the end of the word substr returns fewer than two characters, and FromHex refuses
        // them by their length, so a cut-off escape such as "a%2" fails without reading past the
        // end.
        if (!FromHex(word.substr(i + 1, 2), 2, escaped)) {
            return false;
        }
        name += static_cast<char>(escaped);
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    // Only an empty word reaches this with an empty name, and it is refused, since the empty name
    // has its own spelling "-".
    return !name.empty();
}

// A count written as decimal digits, small enough that no line count can overflow it.
bool FromCount(const std::string& word, std::size_t& count) {
    // Nine digits give at most 999999999, which fits a 32-bit size, so the sum below cannot
    // overflow.
    if (word.empty() || word.size() > 9) {
        return false;
    }
    count = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

bool FromInt(const std::string& word, std::int32_t& value) {
    // `digits` is the index of the first digit: 1 after a minus sign, otherwise 0. A lone "-" then
    // has a length equal to it and is refused.
    const std::size_t digits = !word.empty() && word[0] == '-' ? 1 : 0;
    if (word.size() == digits || word.size() > digits + 10) {
        return false;
    }
    for (std::size_t i = digits; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') {
            return false;
        }
    }
    // At most ten digits get here, so the number fits a long long and the range test sees its true
    // value: "2147483648" is refused, "-2147483648" is taken. `value` is written only on success.
    const long long n = std::strtoll(word.c_str(), nullptr, 10);
    if (n < INT32_MIN || n > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(n);
    return true;
}

// Two uppercase hex digits a byte, so whatever a string holds (spaces, line feeds, commas, '=')
// cannot break the line or an array word. An empty string is "-", because its payload must still
// be a word.
std::string HexBytes(const std::string& text) {
    std::string out;
    char pair[3];
    for (const unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out.empty() ? "-" : out;
}

bool FromHexBytes(const std::string& word, std::string& text) {
    text.clear();
    if (word == "-") {
        return true;
    }
    // The empty word is refused rather than read as an empty string; it can arrive from an array
    // element that ends in '=', such as "string=".
    if (word.empty() || word.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); i += 2) {
        std::uint64_t c = 0;
        if (!FromHex(word.substr(i, 2), 2, c)) {
            return false;
        }
        text += static_cast<char>(c);
    }
    return true;
}

// Declared ahead because arrays and values call each other: an array writes and reads its elements
// through these two, and they hand an array payload back to the array functions.
std::string ValueWords(const Value& v);
bool FromValueWords(const std::vector<std::string>& words, std::size_t at, Value& v);

constexpr std::size_t kMostElements = 128; // an array of the game's holds 1 to 128

// An array as one word: its element type, then each element's words joined by '=', all joined
// by ',' ("String,string=4E6F,string=-"); no word of an element holds either character.
std::string ArrayWord(const Value& v) {
    std::string word = v.elementType;
    for (const Value& element : *v.elements) {
        std::string words = ValueWords(element);
        // An element such as "string 4E6F" is written as "string=4E6F", so the whole array stays
        // one word when the line is split at spaces.
        for (char& c : words) {
            c = c == ' ' ? '=' : c;
        }
        word += "," + words;
    }
    return word;
}

// Undoes ArrayWord: splits at commas into the element type and the elements, then each element at
// '=' into the words FromValueWords expects. An array inside an array is not taken, because the
// kind of each element must be one of the four named below.
bool FromArrayWord(const std::string& word, Value& v) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = word.find(',', start);
        // With no further comma, `comma - start` is a huge count and substr takes the rest of the
        // word, which is the last part.
        parts.push_back(word.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // Lowercased only to choose the kind; the array made below keeps the type as the save spells
    // it.
    const std::string type = companion::text::LowerCase(parts[0]);
    const Value::Kind kind = type == "int"      ? Value::Kind::Int
                             : type == "float"  ? Value::Kind::Float
                             : type == "bool"   ? Value::Kind::Bool
                             : type == "string" ? Value::Kind::String
                                                : Value::Kind::None;
    // Checked before the array is made, so a damaged line cannot ask for more than 128 elements.
    // "Int" alone has one part and no element, and is refused.
    if (kind == Value::Kind::None || parts.size() < 2 || parts.size() - 1 > kMostElements) {
        return false;
    }
    v = Value::Array(parts[0], parts.size() - 1);
    for (std::size_t k = 1; k < parts.size(); ++k) {
        std::vector<std::string> words(1);
        for (const char c : parts[k]) {
            if (c == '=') {
                words.emplace_back();
            } else {
                words.back() += c;
            }
        }
        // k counts parts, where part 0 is the type, so part 1 fills element 0.
        Value& element = (*v.elements)[k - 1];
        // Each element of its array's own type: what a script wrote to it was converted so.
        if (!FromValueWords(words, 0, element) || element.kind != kind) {
            return false;
        }
    }
    return true;
}

// A value as its kind and one payload word, or "none" alone. FromValueWords relies on exactly this
// shape, so a kind added here needs its branch there, and the payload must hold no space.
std::string ValueWords(const Value& v) {
    char text[32];
    switch (v.kind) {
    case Value::Kind::Int:
        return "int " + std::to_string(v.i);
    case Value::Kind::Float: {
        // The float's bits rather than its decimal digits, so it comes back exactly as it was: 1.0
        // is written "3F800000".
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v.f, sizeof bits);
        std::snprintf(text, sizeof text, "float %08X", static_cast<unsigned>(bits));
        return text;
    }
    case Value::Kind::Bool:
        return std::string("bool ") + (v.b ? "1" : "0");
    case Value::Kind::String:
        return "string " + HexBytes(v.s);
    case Value::Kind::Object:
        // The text does not say which object it was: "self" is the only payload there is.
        return "object self";
    case Value::Kind::Array:
        return "array " + ArrayWord(v);
    case Value::Kind::None:
        break;
    }
    return "none";
}

// The value in words[at] (its kind) and words[at + 1] (its payload), which end the line.
bool FromValueWords(const std::vector<std::string>& words, std::size_t at, Value& v) {
    if (words.size() == at + 1 && words[at] == "none") {
        v = Value{};
        return true;
    }
    // Any kind but "none" needs exactly one payload word as the last of the line, so a trailing
    // word makes the whole line fail. `v` may be changed before a false return and must not be
    // used then.
    if (words.size() != at + 2) {
        return false;
    }
    const std::string& kind = words[at];
    const std::string& payload = words[at + 1];
    std::uint64_t bits = 0;
    if (kind == "int") {
        v = Value::Int(0);
        return FromInt(payload, v.i);
    }
    if (kind == "float") {
        if (!FromHex(payload, 8, bits)) {
            return false;
        }
        const auto raw = static_cast<std::uint32_t>(bits);
        float f = 0.0f;
        std::memcpy(&f, &raw, sizeof f);
        v = Value::Float(f);
        return true;
    }
    if (kind == "bool") {
        v = Value::Bool(payload == "1");
        return payload == "0" || payload == "1";
    }
    if (kind == "string") {
        v = Value::String("");
        return FromHexBytes(payload, v.s);
    }
    if (kind == "object") {
        // Only the kind is set here; the value refers to no instance yet.
        v = Value{};
        v.kind = Value::Kind::Object;
        return payload == "self";
    }
    if (kind == "array") {
        return FromArrayWord(payload, v);
    }
    return false;
}

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

// ---- the lines

struct Lines {
    // Holds the caller's stream by reference, so the stream must outlive this reader.
    explicit Lines(std::istream& stream) : in(stream) {}

    std::istream& in;
    // Lines read so far, so while a line is being handled this is its number counted from 1, as
    // the refusals quote it.
    std::size_t number = 0;
    // The whole line is kept beside its words for the heading comparison and for messages. Both
    // are replaced by the next call of Next, so what is needed later must be copied first.
    std::string line;
    std::vector<std::string> words;

    // The next line, split at each space; a line with an empty word (two spaces, or one at
    // either end) has no words, which no reader takes.
    bool Next() {
        if (!std::getline(in, line)) {
            return false;
        }
        ++number;
        // A save whose lines end in CR LF reads the same as one with plain line feeds.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        words.clear();
        std::size_t start = 0;
        for (;;) {
            const std::size_t space = line.find(' ', start);
            const std::string word = line.substr(start, space - start);
            // A blank line ends here too: it counts as read, with no words, so callers must check
            // the number of words before they look at the first.
            if (word.empty()) {
                words.clear();
                return true;
            }
            words.push_back(word);
            if (space == std::string::npos) {
                return true;
            }
            start = space + 1;
        }
    }

    std::string Where() const {
        return "line " + std::to_string(number) + " " + companion::text::Quoted(line);
    }
};

// What keeps `name` from naming a file of the game's Data folder ("" when nothing does): the
// world only saves quests of game plugins it read from there, so a save naming another is damage.
std::string NoFileName(const std::string& name) {
    if (name.empty()) {
        return "it is empty";
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Such bytes can come from escapes in the quest line: "%0A" decodes to a line feed. NUL
        // must be caught here in any case, because strchr below would find it as the terminator of
        // its list.
        if (byte < 0x20) {
            return byte == 0      ? "it holds a NUL"
                   : byte == '\n' ? "it holds a line feed"
                                  : "it holds a control character";
        }
        if (std::strchr("\"<>:|?*/\\", c) != nullptr) {
            return std::string("it holds the character ") + c + ", which no file name holds";
        }
    }
    return "";
}

// Five words: "quest a.esp 00000D62 1 2" is form 0xD62 of a.esp, registered for sleep, with two
// scripts to follow. An empty plugin name passes here and is refused by NoFileName, which gives
// the reason.
bool ReadQuestLine(const std::vector<std::string>& w, WorldSave::Quest& quest,
                   std::size_t& scripts) {
    std::uint64_t form = 0;
    if (w.size() != 5 || w[0] != "quest" || !FromNameWord(w[1], quest.plugin) ||
        !FromHex(w[2], 8, form) || (w[3] != "0" && w[3] != "1") || !FromCount(w[4], scripts)) {
        return false;
    }
    quest.formId = static_cast<std::uint32_t>(form);
    quest.sleepRegistered = w[3] == "1";
    return true;
}

// The name may not be empty, but the state may: it is then written "-".
bool ReadScriptLine(const std::vector<std::string>& w, WorldSave::Script& script,
                    std::size_t& variables) {
    return w.size() == 4 && w[0] == "script" && FromNameWord(w[1], script.name) &&
           !script.name.empty() && FromNameWord(w[2], script.state) && FromCount(w[3], variables);
}

// An alias id: decimal digits of a u32.
bool FromAliasId(const std::string& word, std::uint32_t& id) {
    // Ten digits are at most 9999999999, which fits 64 bits, so the last line can compare the true
    // number: 4294967295 passes and 4294967296 fails, although `id` has been set by then.
    if (word.empty() || word.size() > 10) {
        return false;
    }
    std::uint64_t n = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    id = static_cast<std::uint32_t>(n);
    return n <= UINT32_MAX;
}

bool ReadAliasLine(const std::vector<std::string>& w, WorldSave::Alias& alias,
                   std::size_t& scripts) {
    if (w.size() != 4 || w[0] != "alias" || !FromAliasId(w[1], alias.id) ||
        (w[2] != "0" && w[2] != "1") || !FromCount(w[3], scripts)) {
        return false;
    }
    alias.sleepRegistered = w[2] == "1";
    return true;
}

bool ReadVariableLine(const std::vector<std::string>& w, WorldSave::Variable& variable) {
    // Three words is the shortest form, "var x none"; the test must come first because
    // FromValueWords reads the word at index 2 without checking that it is there.
    return w.size() >= 3 && w[0] == "var" && FromNameWord(w[1], variable.name) &&
           !variable.name.empty() && FromValueWords(w, 2, variable.value);
}

// Reads the save from the top down and stops at the first thing wrong. Each method returns false
// once the reason is set, and its caller passes that on unchanged, so the message names the
// innermost line that failed.
struct Reader {
    Reader(std::istream& in, std::string* reason) : lines(in), why(reason) {}

    Lines lines;
    std::string* why;

    bool Fail(const std::string& what) {
        *why = what;
        return false;
    }

    // The next line, or a refusal naming what the save announced and did not hold.
    bool Expect(const std::string& announced) {
        if (lines.Next()) {
            return true;
        }
        // A stream that broke is told apart from one that merely ended. For the latter the number
        // is that of the last line there was, which shows where the save was cut.
        return Fail(lines.in.bad() ? "the save cannot be read"
                                   : "it ends after line " + std::to_string(lines.number) +
                                         ", before " + announced);
    }

    // Script `index` of the `count` that the quest line `questLine` announces.
    bool ReadScript(const std::string& quest, std::size_t questLine, std::size_t index,
                    std::size_t count, WorldSave::Script& script) {
        const std::string announced = quest + " announces " + std::to_string(count) +
                                      " script(s) on line " + std::to_string(questLine) +
                                      ", and its script " + std::to_string(index + 1);
        std::size_t variables = 0;
        if (!Expect(announced)) {
            return false;
        }
        if (!ReadScriptLine(lines.words, script, variables)) {
            return Fail(lines.Where() + " is not a script line, where " + announced + " was due");
        }
        const std::string owner = "script " + ShownName(script.name) + " of " + quest;
        // Kept now, because reading the variables moves the line number on and the messages must
        // still point at the line that announced them.
        const std::size_t scriptLine = lines.number;
        std::set<std::string> names;
        for (std::size_t k = 0; k < variables; ++k) {
            const std::string due = owner + " announces " + std::to_string(variables) +
                                    " variable(s) on line " + std::to_string(scriptLine) +
                                    ", and its variable " + std::to_string(k + 1);
            WorldSave::Variable variable;
            if (!Expect(due)) {
                return false;
            }
            if (!ReadVariableLine(lines.words, variable)) {
                return Fail(lines.Where() + " is not a variable line, where " + due + " was due");
            }
            // Compared in lowercase, so "Count" and "count" in one script are the same variable
            // and the second refuses the save.
            if (!names.insert(companion::text::LowerCase(variable.name)).second) {
                return Fail(lines.Where() + ": the variable " + ShownName(variable.name) + " of " +
                            owner + " is saved twice");
            }
            script.variables.push_back(std::move(variable));
        }
        return true;
    }

    // The `count` scripts that the line just read announces for `owner`, one at a time: the
    // count is what the line says, and only the lines after it can prove it, so nothing is set
    // aside for it before they are read.
    bool ReadScripts(const std::string& owner, std::size_t count,
                     std::vector<WorldSave::Script>& scripts) {
        // Taken before the first script is read, while the current line is still the one that
        // announced them.
        const std::size_t ownerLine = lines.number;
        for (std::size_t k = 0; k < count; ++k) {
            // The script is filled in place at the end of the list, so after a failure a half-read
            // one stays there; the save must then be dropped as a whole.
            if (!ReadScript(owner, ownerLine, k, count, scripts.emplace_back())) {
                return false;
            }
        }
        return true;
    }

    // The quests up to "end". A quest line counts its own scripts but not its aliases: an alias
    // line belongs to the last quest read, until another quest line or "end" comes. The order is
    // therefore part of the format.
    bool ReadQuests(WorldSave& save) {
        std::set<std::pair<std::string, std::uint32_t>> seen;
        std::set<std::uint32_t> aliases; // of the last quest read
        std::string name;                // of the last quest read
        for (;;) {
            if (!Expect("its line \"end\"")) {
                return false;
            }
            if (lines.words.size() == 1 && lines.words[0] == "end") {
                return true;
            }
            if (!lines.words.empty() && lines.words[0] == "alias") {
                WorldSave::Alias alias;
                std::size_t scripts = 0;
                if (!ReadAliasLine(lines.words, alias, scripts)) {
                    return Fail(lines.Where() + " is not an alias line");
                }
                // Without a quest there is nothing for back() to return further down, nor a name
                // for the messages.
                if (save.quests.empty()) {
                    return Fail(lines.Where() + " is an alias line before any quest line");
                }
                const std::string owner = "alias " + std::to_string(alias.id) + " of " + name;
                if (!aliases.insert(alias.id).second) {
                    return Fail(lines.Where() + ": the " + owner + " is saved twice");
                }
                if (!ReadScripts(owner, scripts, alias.scripts)) {
                    return false;
                }
                save.quests.back().aliases.push_back(std::move(alias));
                continue;
            }
            WorldSave::Quest quest;
            std::size_t scripts = 0;
            if (!ReadQuestLine(lines.words, quest, scripts)) {
                return Fail(lines.Where() + " is neither a quest line nor \"end\"");
            }
            if (const std::string why = NoFileName(quest.plugin); !why.empty()) {
                return Fail(lines.Where() + ": the game plugin " + ShownName(quest.plugin) +
                            " can be no file's name (" + why + ")");
            }
            name = "quest " + Hex(quest.formId) + " of " + ShownName(quest.plugin);
            // The plugin is lowercased, so the same form under "A.esp" and "a.esp" counts as one
            // quest saved twice.
            if (!seen.emplace(companion::text::LowerCase(quest.plugin), quest.formId).second) {
                return Fail(lines.Where() + ": the " + name + " is saved twice");
            }
            // Alias ids need to be unique only within a quest; without this, alias 0 of a second
            // quest would be refused as a repeat of the first's.
            aliases.clear();
            if (!ReadScripts(name, scripts, quest.scripts)) {
                return false;
            }
            save.quests.push_back(std::move(quest));
        }
    }

    // The line "end" closes the world's part, and the save with it: the world writes nothing
    // after it, so anything there (a second world's part too) is damage.
    bool NothingAfterEnd() {
        // Even a blank line is refused here, as Next returns true for it. The line feed that ends
        // "end" itself is no further line.
        if (lines.Next()) {
            return Fail(lines.Where() + " follows the line \"end\", which closes the save");
        }
        return !lines.in.bad() || Fail("the save cannot be read");
    }
};

} // namespace

namespace {

// One line a variable, right after its script line, whose count the caller has written from the
// same list; ReadScript expects exactly that many.
void WriteVariables(const WorldSave::Script& script, std::ostream& out) {
    for (const WorldSave::Variable& variable : script.variables) {
        out << "var " << NameWord(variable.name) << ' ' << ValueWords(variable.value) << '\n';
    }
}

} // namespace

void WriteWorldSave(const WorldSave& save, std::ostream& out) {
    std::uint64_t bits = 0;
    // The clock's bits as 16 hex digits, so that no rounding moves the time between saving and
    // loading: 1.5 days is 3FF8000000000000.
    std::memcpy(&bits, &save.clock, sizeof bits);
    char clock[32];
    std::snprintf(clock, sizeof clock, "%016" PRIX64, bits);
    out << kHeading << '\n' << "clock " << clock << '\n';
    for (const WorldSave::Quest& quest : save.quests) {
        out << "quest " << NameWord(quest.plugin) << ' ' << Hex(quest.formId) << ' '
            << (quest.sleepRegistered ? 1 : 0) << ' ' << quest.scripts.size() << '\n';
        // The quest's own scripts must come before its aliases, because the reader takes the lines
        // straight after the quest line as the scripts it counted.
        for (const WorldSave::Script& script : quest.scripts) {
            out << "script " << NameWord(script.name) << ' ' << NameWord(script.state) << ' '
                << script.variables.size() << '\n';
            WriteVariables(script, out);
        }
        for (const WorldSave::Alias& alias : quest.aliases) {
            out << "alias " << alias.id << ' ' << (alias.sleepRegistered ? 1 : 0) << ' '
                << alias.scripts.size() << '\n';
            for (const WorldSave::Script& script : alias.scripts) {
                out << "script " << NameWord(script.name) << ' ' << NameWord(script.state) << ' '
                    << script.variables.size() << '\n';
                WriteVariables(script, out);
            }
        }
    }
    out << "end\n";
}

// False with a reason when any line is wrong; `save` may then hold what was read before that line
// and is not to be used. It is emptied first, so nothing it held earlier is mixed in.
bool ReadWorldSave(std::istream& in, WorldSave& save, std::string* why) {
    save = WorldSave{};
    Reader reader(in, why);
    Lines& lines = reader.lines;
    if (!lines.Next()) {
        if (in.bad()) {
            return reader.Fail("the save cannot be read");
        }
        // A stream without a single line is no damage: it is reported as read, with `held` false
        // to say that there was no world's part in it.
        save.held = false;
        return true;
    }
    if (lines.line != kHeading) {
        return reader.Fail(lines.Where() + " is not the heading \"" + kHeading +
                           "\" of the world's part");
    }
    std::uint64_t bits = 0;
    if (!reader.Expect("its clock")) {
        return false;
    }
    if (lines.words.size() != 2 || lines.words[0] != "clock" ||
        !FromHex(lines.words[1], 16, bits)) {
        return reader.Fail(lines.Where() + " is not the clock line");
    }
    std::memcpy(&save.clock, &bits, sizeof save.clock);
    // The game's clock starts at a day's hour and only moves on: a save of another clock is
    // damage, and one that is not a number would make every sleep after it not a number.
    if (!std::isfinite(save.clock) || save.clock < 0.0) {
        // Both tests are needed, since a clock that is not a number compares false with zero. This
        // text is made for every refused clock but used only for a finite one below zero; the
        // other two cases are picked first.
        char days[48];
        std::snprintf(days, sizeof days, "the clock %g days, below zero", save.clock);
        return reader.Fail(lines.Where() + ": " +
                           (std::isnan(save.clock)   ? "a clock that is not a number"
                            : std::isinf(save.clock) ? "an infinite clock"
                                                     : days) +
                           ", which no game has");
    }
    // The order matters: only after ReadQuests has taken the line "end" does a further line count
    // as damage.
    return reader.ReadQuests(save) && reader.NothingAfterEnd();
}

} // namespace substitute
