// The five script functions as the game's script VM sees them: their registration, the entries
// of their objects, the run entry, the release factor that a flush computes and the total that
// the held-back experience comes to. What the two settings functions do is in
// settings_natives_test.cpp.
#include "support/child.h"
#include "support/fixture.h"
#include "support/runtimes.h"

#include "substitute/game/state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using norvale::ScriptValue;
using norvale::u32;
using norvale::u64;
using norvale_test::Bits;
using norvale_test::Buffer;
using norvale_test::FromBits;
using norvale_test::kSlots;
using norvale_test::Names;
using norvale_test::Show;
using substitute::BoolValue;
using substitute::FloatValue;
using substitute::IntValue;
using substitute::RawScriptValue;

// The host SDK's native-function object: 0x60 bytes, a table of 23 entries.
constexpr u64 kObjectSize = 0x60;
// The game heap object of runtime 1.5.50, the one the substitute host reports unless told.
constexpr u64 kHeap = 0x1EE4280;
// A NaN is unequal to itself, so a slot that holds this value can be checked only through its
// bits, as ExpectSameImage does.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Pointers become plain numbers here because the substitute host records the arguments of its
// calls as u64 and the tests compare whole lists of them.
u64 Address(const void* p) {
    return reinterpret_cast<u64>(p);
}

// Entry `index` of an object's table, called as the VM calls it.
template <class F> F Entry(const void* object, std::size_t index) {
    // The object's first 8 bytes point to its table, so the read goes through two pointers: object
    // to table, table to entry. F is taken on trust: it has to match the entry's real signature,
    // and the caller passes the object again as the first argument, as in Entry<U64Fn>(o, 5)(o).
    return reinterpret_cast<F>((*static_cast<void* const* const*>(object))[index]);
}

// The field at byte `position` of an object.
template <class T> T Field(const void* object, std::size_t position) {
    // Copying the bytes out avoids a read through a wrongly typed or misaligned pointer. Nothing
    // checks the range, so position plus the size of T has to stay within the memory that the
    // pointer leads to, 0x60 bytes for a function object.
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(object) + position, sizeof value);
    return value;
}

// A name entry returns the address of a field, and the field in turn points to the text. One
// dereference therefore gives the text pointer, which is compared with the one the initialiser
// recorded. A null handle gives null, so a missing name shows as a failed comparison and not as a
// crash.
const char* Interned(const void* handle) {
    return handle == nullptr ? nullptr : *static_cast<const char* const*>(handle);
}

using DestroyFn = void* (*)(void*, u32);
using RunFn = bool (*)(void*, ScriptValue*, norvale::VMClassRegistry*, u32, ScriptValue*,
                       norvale::VMState*);

class ScriptTest : public norvale_test::PluginTest {
  protected:
    // Plays on the runtime of `version`, from the host's defaults otherwise, and checks that the
    // plugin chose that runtime's layout and registered its five function objects.
    void StartPlayingOn(u32 version, std::vector<void*>& objects) {
        host.Config() = substitute::HostConfig{};
        host.Config().runtimeVersion = version;
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        ASSERT_NE(host.Layout(), nullptr);
        ASSERT_EQ(host.Layout()->runtime, version);
        objects = host.RegisteredFunctions();
        ASSERT_EQ(objects.size(), 5u);
    }
};

// Compares two buffers slot by slot through their bits. Two equal NaNs then count as the same and
// 0.0 differs from -0.0, where a comparison of floats would say the opposite in both cases. The
// message still prints the values as floats.
void ExpectSameImage(const Buffer& expected, const Buffer& actual) {
    for (std::size_t k = 0; k < kSlots; ++k) {
        EXPECT_EQ(Bits(expected[k]), Bits(actual[k]))
            << "slot " << k << ": expected " << expected[k] << ", got " << actual[k];
    }
}

TEST_F(ScriptTest, registration_makes_its_registry_calls_in_order_and_returns_true) {
    ASSERT_NO_FATAL_FAILURE(StartPlugin());
    host.SetLoadedPlugins({"Norvale.esp"});
    host.DataLoaded();
    const std::size_t linesBefore = LogLines().size();
    host.ClearCalls();

    EXPECT_TRUE(host.RegisterPapyrus());

    const std::vector<substitute::Call> calls = host.Calls();
    // Each object: its memory, its four strings made empty, the game's initialiser, the registry,
    // and its flags unless it has none. The flush's and the clear's calls on the registry come
    // first, as they always have; the total next, then the two settings functions.
    ASSERT_EQ(Names(calls),
              (std::vector<std::string>{
                  "HeapAllocate",       "GameString",         "GameString",       "GameString",
                  "GameString",         "NativeFunctionInit", "RegisterFunction", "HeapAllocate",
                  "GameString",         "GameString",         "GameString",       "GameString",
                  "NativeFunctionInit", "RegisterFunction",   "SetFunctionFlags", "HeapAllocate",
                  "GameString",         "GameString",         "GameString",       "GameString",
                  "NativeFunctionInit", "RegisterFunction",   "SetFunctionFlags", "HeapAllocate",
                  "GameString",         "GameString",         "GameString",       "GameString",
                  "NativeFunctionInit", "RegisterFunction",   "SetFunctionFlags", "HeapAllocate",
                  "GameString",         "GameString",         "GameString",       "GameString",
                  "NativeFunctionInit", "RegisterFunction",   "SetFunctionFlags"}));
    struct Object {
        const char* name;
        std::size_t first; // the index of its first call
        u64 paramCount;
        bool flagged;
    };
    const Object objects[] = {
        {"FlushBufferedExperience", 0, 2, false},
        {"ClearBufferedExperience", 7, 0, true},
        {"GetBufferedExperience", 15, 0, true},
        {"GetSetting", 23, 1, true},
        {"SetSetting", 31, 2, true},
    };
    const u64 heap = substitute::Substitute::GameBase() + kHeap;
    const u64 registry = Address(host.Registry());
    std::vector<u64> addresses;
    for (const Object& o : objects) {
        SCOPED_TRACE(o.name);
        // Size, alignment and the aligned flag, each as the game reads it: 64, 64 and 8 bits.
        EXPECT_EQ(calls[o.first].args, (std::vector<u64>{heap, kObjectSize, 0, 0}));
        const u64 object = calls[o.first + 5].args[0];
        EXPECT_EQ(std::count(addresses.begin(), addresses.end(), object), 0) << "an object twice";
        addresses.push_back(object);
        EXPECT_EQ(calls[o.first + 5].args, (std::vector<u64>{object, 1, o.paramCount}));
        EXPECT_EQ(calls[o.first + 5].texts, (std::vector<std::string>{o.name, "Norvale"}));
        // The strings are made in place, in the object's own fields, before the initialiser runs.
        const u64 stringPositions[] = {0x10, 0x18, 0x20, 0x48};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("string at " + std::to_string(stringPositions[i]));
            EXPECT_EQ(calls[o.first + 1 + i].args, (std::vector<u64>{object + stringPositions[i]}));
            EXPECT_EQ(calls[o.first + 1 + i].texts, (std::vector<std::string>{""}));
        }
        EXPECT_EQ(calls[o.first + 6].args, (std::vector<u64>{registry, object}));
        if (o.flagged) {
            EXPECT_EQ(calls[o.first + 7].args, (std::vector<u64>{registry, 1}));
            EXPECT_EQ(calls[o.first + 7].texts, (std::vector<std::string>{"Norvale", o.name}));
        }
    }

    EXPECT_EQ(LogLines().size(), linesBefore) << "the registration wrote a log line";
}

TEST_F(ScriptTest, a_heap_that_gives_no_memory_leaves_that_function_unregistered) {
    struct Row {
        int failures;
        std::vector<std::string> initialised;
        std::vector<std::string> flagged; // the functions whose flags were set, in order
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {0,
         {"FlushBufferedExperience", "ClearBufferedExperience", "GetBufferedExperience",
          "GetSetting", "SetSetting"},
         {"ClearBufferedExperience", "GetBufferedExperience", "GetSetting", "SetSetting"},
         {}},
        {1,
         {"ClearBufferedExperience", "GetBufferedExperience", "GetSetting", "SetSetting"},
         {"ClearBufferedExperience", "GetBufferedExperience", "GetSetting", "SetSetting"},
         {"out of game memory, FlushBufferedExperience not registered"}},
        {2,
         {"GetBufferedExperience", "GetSetting", "SetSetting"},
         {"GetBufferedExperience", "GetSetting", "SetSetting"},
         {"out of game memory, FlushBufferedExperience not registered",
          "out of game memory, ClearBufferedExperience not registered"}},
        {3,
         {"GetSetting", "SetSetting"},
         {"GetSetting", "SetSetting"},
         {"out of game memory, FlushBufferedExperience not registered",
          "out of game memory, ClearBufferedExperience not registered",
          "out of game memory, GetBufferedExperience not registered"}},
        {4,
         {"SetSetting"},
         {"SetSetting"},
         {"out of game memory, FlushBufferedExperience not registered",
          "out of game memory, ClearBufferedExperience not registered",
          "out of game memory, GetBufferedExperience not registered",
          "out of game memory, GetSetting not registered"}},
        {5,
         {},
         {},
         {"out of game memory, FlushBufferedExperience not registered",
          "out of game memory, ClearBufferedExperience not registered",
          "out of game memory, GetBufferedExperience not registered",
          "out of game memory, GetSetting not registered",
          "out of game memory, SetSetting not registered"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("failing allocations: " + std::to_string(row.failures));
        ASSERT_NO_FATAL_FAILURE(StartPlugin());
        host.SetLoadedPlugins({"Norvale.esp"});
        host.DataLoaded();
        const std::size_t linesBefore = LogLines().size();
        host.ClearCalls();
        host.FailNextAllocations(row.failures);

        EXPECT_TRUE(host.RegisterPapyrus());

        EXPECT_EQ(host.Calls("HeapAllocate").size(), 5u);
        std::vector<std::string> initialised;
        for (const substitute::Call& c : host.Calls("NativeFunctionInit")) {
            initialised.push_back(c.texts[0]);
        }
        EXPECT_EQ(initialised, row.initialised);
        std::vector<u64> registered;
        for (const substitute::Call& c : host.Calls("RegisterFunction")) {
            registered.push_back(c.args[1]);
        }
        std::vector<u64> expectedRegistered;
        for (const substitute::Call& c : host.Calls("NativeFunctionInit")) {
            expectedRegistered.push_back(c.args[0]);
        }
        EXPECT_EQ(registered, expectedRegistered);
        std::vector<std::string> flagged;
        for (const substitute::Call& c : host.Calls("SetFunctionFlags")) {
            flagged.push_back(c.texts[1]);
        }
        EXPECT_EQ(flagged, row.flagged);
        EXPECT_EQ(LogLinesSince(linesBefore), row.log);

        // What was registered still works; what was not is not there for the VM.
        const bool flushThere = row.failures == 0;
        const bool clearThere = row.failures < 2;
        const bool totalThere = row.failures < 3;
        const bool getThere = row.failures < 4;
        const bool setThere = row.failures < 5;
        EXPECT_EQ(host.Flush(1.0f, false), flushThere);
        EXPECT_EQ(host.Clear(), clearThere);
        ScriptValue result = substitute::NoneValue();
        EXPECT_EQ(host.CallNative("Norvale", "GetBufferedExperience", {}, &result), totalThere);
        const ScriptValue key = substitute::StringValue("fPercentRequiresSleep");
        EXPECT_EQ(host.CallNative("Norvale", "GetSetting", {key}, &result), getThere);
        EXPECT_EQ(host.CallNative("Norvale", "SetSetting", {key, FloatValue(0.5f)}, &result),
                  setThere);
    }
}

// Every object, every entry the VM asks a question of, against what the game's initialiser
// wrote and what the five functions are: two parameters (Float, Bool) and no result; none and
// no result; none and a Float result; a String and a Float result; a String and a Float, and a
// Bool result.
TEST_F(ScriptTest, every_entry_of_every_object_answers_as_the_vm_expects) {
    struct Object {
        const char* name;
        u64 count;
        std::vector<u64> types;
        u64 resultType;
    };
    const Object objectsExpected[] = {
        {"FlushBufferedExperience", 2, {4, 5}, 0},
        {"ClearBufferedExperience", 0, {}, 0},
        {"GetBufferedExperience", 0, {}, 4},
        {"GetSetting", 1, {2}, 4},
        {"SetSetting", 2, {2, 4}, 5},
    };
    using Init = substitute::InitialisedFunction;
    struct Row {
        int entry;
        const char* what;
        std::function<u64(void* object)> actual;
        std::function<u64(const void* object, const Init& init, const Object& o)> expected;
    };
    using PointerFn = const void* (*)(void*);
    using U64Fn = u64 (*)(void*);
    using BoolFn = bool (*)(void*);
    using ByteFn = std::uint8_t (*)(void*);
    using U32Fn = u32 (*)(void*);
    const Row rows[] = {
        {1, "the address of the function name",
         [](void* o) { return Address(Entry<PointerFn>(o, 1)(o)); },
         [](const void* o, const Init&, const Object&) { return Address(o) + 0x10; }},
        {1, "the function name it holds",
         [](void* o) { return Address(Interned(Entry<PointerFn>(o, 1)(o))); },
         [](const void*, const Init& i, const Object&) { return Address(i.functionName); }},
        {2, "the address of the class name",
         [](void* o) { return Address(Entry<PointerFn>(o, 2)(o)); },
         [](const void* o, const Init&, const Object&) { return Address(o) + 0x18; }},
        {2, "the class name it holds",
         [](void* o) { return Address(Interned(Entry<PointerFn>(o, 2)(o))); },
         [](const void*, const Init& i, const Object&) { return Address(i.className); }},
        {3, "the address of the third name",
         [](void* o) { return Address(Entry<PointerFn>(o, 3)(o)); },
         [](const void* o, const Init&, const Object&) { return Address(o) + 0x20; }},
        {4, "the result type stored into out",
         [](void* o) {
             u64 out = ~0ull;
             Entry<u64* (*)(void*, u64*)>(o, 4)(o, &out);
             return out;
         },
         [](const void*, const Init&, const Object& x) { return x.resultType; }},
        {4, "the out pointer returned",
         [](void* o) {
             u64 out = ~0ull;
             return Address(Entry<u64* (*)(void*, u64*)>(o, 4)(o, &out)) - Address(&out);
         },
         [](const void*, const Init&, const Object&) { return u64{0}; }},
        {5, "the parameter count", [](void* o) { return Entry<U64Fn>(o, 5)(o); },
         [](const void*, const Init&, const Object& x) { return x.count; }},
        {7, "the parameter count", [](void* o) { return Entry<U64Fn>(o, 7)(o); },
         [](const void*, const Init&, const Object& x) { return x.count; }},
        {8, "native", [](void* o) { return u64{Entry<BoolFn>(o, 8)(o)}; },
         [](const void*, const Init&, const Object&) { return u64{1}; }},
        {9, "the byte at 0x40", [](void* o) { return u64{Entry<ByteFn>(o, 9)(o)}; },
         [](const void*, const Init& i, const Object&) { return u64{i.byte40}; }},
        {10, "false", [](void* o) { return u64{Entry<BoolFn>(o, 10)(o)}; },
         [](const void*, const Init&, const Object&) { return u64{0}; }},
        {11, "zero", [](void* o) { return u64{Entry<U32Fn>(o, 11)(o)}; },
         [](const void*, const Init&, const Object&) { return u64{0}; }},
        {12, "the word at 0x44", [](void* o) { return u64{Entry<U32Fn>(o, 12)(o)}; },
         [](const void*, const Init& i, const Object&) { return u64{i.word44}; }},
        {13, "the address of the string at 0x48",
         [](void* o) { return Address(Entry<PointerFn>(o, 13)(o)); },
         [](const void* o, const Init&, const Object&) { return Address(o) + 0x48; }},
        {14, "changes no byte of the object",
         [](void* o) {
             unsigned char before[kObjectSize];
             std::memcpy(before, o, sizeof before);
             Entry<void (*)(void*, u32)>(o, 14)(o, 0xFFFFFFFFu);
             Entry<void (*)(void*, u32)>(o, 14)(o, 1);
             return u64{std::memcmp(before, o, sizeof before) == 0};
         },
         [](const void*, const Init&, const Object&) { return u64{1}; }},
        {17, "the value stored into out",
         [](void* o) {
             u32 out = 0xFFFFFFFFu;
             Entry<bool (*)(void*, u32, u32*)>(o, 17)(o, 3, &out);
             return u64{out};
         },
         [](const void*, const Init&, const Object&) { return u64{0}; }},
        {17, "its result",
         [](void* o) {
             u32 out = 0;
             return u64{Entry<bool (*)(void*, u32, u32*)>(o, 17)(o, 3, &out)};
         },
         [](const void*, const Init&, const Object&) { return u64{0}; }},
        {19, "the byte at 0x41", [](void* o) { return u64{Entry<ByteFn>(o, 19)(o)}; },
         [](const void*, const Init& i, const Object&) { return u64{i.byte41}; }},
        {20, "stores the byte that entry 19 then reports",
         [](void* o) {
             const std::uint8_t before = Entry<ByteFn>(o, 19)(o);
             Entry<void (*)(void*, std::uint8_t)>(o, 20)(o, 0xC3);
             const std::uint8_t after = Entry<ByteFn>(o, 19)(o);
             const std::uint8_t at41 = Field<std::uint8_t>(o, 0x41);
             Entry<void (*)(void*, std::uint8_t)>(o, 20)(o, before);
             return u64{after} << 8 | at41;
         },
         [](const void*, const Init&, const Object&) { return u64{0xC3C3}; }},
        {21, "has a callback", [](void* o) { return u64{Entry<BoolFn>(o, 21)(o)}; },
         [](const void*, const Init&, const Object&) { return u64{1}; }},
    };
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const std::vector<void*> objects = host.RegisteredFunctions();
    ASSERT_EQ(objects.size(), 5u);
    for (std::size_t which = 0; which < objects.size(); ++which) {
        const Object& expected = objectsExpected[which];
        void* object = objects[which];
        const Init init = host.Initialised(object);
        ASSERT_NE(init.functionName, nullptr) << "the initialiser never saw object " << which;
        EXPECT_STREQ(init.functionName, expected.name);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(expected.name) + ", entry " + std::to_string(row.entry) +
                         ": " + row.what);
            EXPECT_EQ(row.actual(object), row.expected(object, init, expected));
        }
        // Entry 6 reaches the game's implementation, which reads the parameter array.
        using ParamFn = bool (*)(void*, u32, void*, u64*);
        for (u32 index = 0; index < expected.count + 1; ++index) {
            SCOPED_TRACE(std::string(expected.name) + ", entry 6, parameter " +
                         std::to_string(index));
            const char* name = nullptr;
            u64 type = ~0ull;
            const bool there = Entry<ParamFn>(object, 6)(object, index, &name, &type);
            EXPECT_EQ(there, index < expected.count);
            if (index < expected.count) {
                EXPECT_EQ(type, expected.types[index]);
                EXPECT_STREQ(name, ("a" + std::to_string(index + 1)).c_str());
            }
        }
    }
}

// After the registration the object holds the plugin's table, result type, type codes,
// callback and flag, and the game's fields as the initialiser left them.
TEST_F(ScriptTest, registration_leaves_the_plugins_fields_set_and_the_games_untouched) {
    struct Row {
        const char* name;
        std::vector<u64> types;
        u64 resultType;
    };
    const Row rows[] = {{"FlushBufferedExperience", {4, 5}, 0},
                        {"ClearBufferedExperience", {}, 0},
                        {"GetBufferedExperience", {}, 4},
                        {"GetSetting", {2}, 4},
                        {"SetSetting", {2, 4}, 5}};
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const std::vector<void*> objects = host.RegisteredFunctions();
    ASSERT_EQ(objects.size(), 5u);
    for (std::size_t which = 0; which < objects.size(); ++which) {
        const Row& row = rows[which];
        SCOPED_TRACE(row.name);
        const void* object = objects[which];
        const substitute::InitialisedFunction init = host.Initialised(object);
        ASSERT_NE(init.table, nullptr);

        EXPECT_NE(Field<const void*>(object, 0x00), init.table) << "the initialiser's table";
        EXPECT_NE(Field<const void*>(object, 0x00), nullptr);
        EXPECT_EQ(Field<u64>(object, 0x28), row.resultType) << "result type";
        EXPECT_NE(Field<const void*>(object, 0x50), nullptr) << "callback";
        EXPECT_EQ(Field<std::uint8_t>(object, 0x58), 0u) << "long-signature flag";
        ASSERT_EQ(Field<void*>(object, 0x30), init.parameters);
        for (std::size_t i = 0; i < row.types.size(); ++i) {
            EXPECT_EQ(Field<u64>(init.parameters, 16 * i + 8), row.types[i]) << "parameter " << i;
        }

        EXPECT_EQ(Field<u64>(object, 0x08), 0u) << "reference count";
        EXPECT_EQ(Field<const char*>(object, 0x10), init.functionName);
        EXPECT_EQ(Field<const char*>(object, 0x18), init.className);
        EXPECT_EQ(Field<const char*>(object, 0x20), init.thirdName);
        EXPECT_EQ(Field<std::uint16_t>(object, 0x38), init.capacity);
        EXPECT_EQ(Field<std::uint16_t>(object, 0x3A), row.types.size());
        EXPECT_EQ(Field<std::uint8_t>(object, 0x40), init.byte40);
        EXPECT_EQ(Field<std::uint8_t>(object, 0x41), init.byte41);
        EXPECT_EQ(Field<std::uint8_t>(object, 0x42), 0u) << "latent";
        EXPECT_EQ(Field<u32>(object, 0x44), init.word44);
        EXPECT_EQ(Field<const char*>(object, 0x48), init.string48);
    }
    for (std::size_t a = 0; a < objects.size(); ++a) {
        for (std::size_t b = a + 1; b < objects.size(); ++b) {
            EXPECT_NE(Field<const void*>(objects[a], 0x50), Field<const void*>(objects[b], 0x50))
                << "the callbacks of " << rows[a].name << " and " << rows[b].name;
        }
    }
    // The clear and the total are both without parameters, but one runs to a none result and
    // the other to a Float; the flush and SetSetting both take two, of other types and to
    // other results: their tables differ.
    EXPECT_NE(Field<const void*>(objects[1], 0x00), Field<const void*>(objects[2], 0x00));
    EXPECT_NE(Field<const void*>(objects[0], 0x00), Field<const void*>(objects[4], 0x00));
}

// The runtimes served, each with its game heap's offset, where a freed object goes back to. Each
// runtime has its own addresses behind entries 0, 6, 15, 16 and 18: each is checked on each.
using norvale_test::kServedRuntimes;
using norvale_test::ServedRuntime;

// Entry 6 as the VM calls it, with two arguments more, null, where entry 15 reads its result and
// state from the stack: a target crossed with entry 15's stops at once on the null state
// instead of running on whatever the stack held.
using ParamAsCalledFn = bool (*)(void*, u32, const char**, u64*, void*, void*);
// Entries 16 and 18 likewise, with a null sixth argument.
using GameEntryAsCalledFn = u64 (*)(void*, u64, u64, u64, u64, void*);

// On every runtime each of the four entries reaches its own implementation in that runtime's
// game, told apart by what the VM gets back: entry 6 a parameter's name and type, entry 15 the
// run's none result, entries 16 and 18 the game's answers 0xE010 and 0xE012.
TEST_F(ScriptTest,
       entries_6_15_16_and_18_reach_the_game_with_every_argument_unchanged_on_every_runtime) {
    const u64 a = 0x1111222233334444ull;
    const u64 b = 0x5555666677778888ull;
    const u64 c = 0x99990000AAAABBBBull;
    const u64 d = 0xCCCCDDDDEEEEFFFFull; // the fifth argument, on the stack
    struct Parameter {
        const char* name;
        u64 type;
    };
    // The flush's two parameters, none for the clear and none for the total, then GetSetting's
    // String and SetSetting's String and Float.
    const std::vector<Parameter> parameters[] = {
        {{"a1", 4}, {"a2", 5}}, {}, {}, {{"a1", 2}}, {{"a1", 2}, {"a2", 4}}};
    for (const ServedRuntime& runtime : kServedRuntimes) {
        SCOPED_TRACE(runtime.name);
        std::vector<void*> objects;
        ASSERT_NO_FATAL_FAILURE(StartPlayingOn(runtime.version, objects));
        for (std::size_t which = 0; which < objects.size(); ++which) {
            void* object = objects[which];
            for (const u64 entry : {16u, 18u}) {
                SCOPED_TRACE("object " + std::to_string(which) + ", entry " +
                             std::to_string(entry));
                host.ClearCalls();
                const u64 result =
                    Entry<GameEntryAsCalledFn>(object, entry)(object, a, b, c, d, nullptr);
                EXPECT_EQ(result, entry == 16 ? 0xE010u : 0xE012u);
                const std::vector<substitute::Call> calls = host.Calls();
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(calls[0].what, "GameEntry");
                EXPECT_EQ(calls[0].args, (std::vector<u64>{entry, Address(object), a, b, c, d}));
            }
            const std::vector<Parameter>& expected = parameters[which];
            for (u32 index = 0; index <= expected.size(); ++index) {
                SCOPED_TRACE("object " + std::to_string(which) + ", entry 6, parameter " +
                             std::to_string(index));
                const char* name = nullptr;
                u64 type = ~0ull;
                host.ClearCalls();
                const bool there = Entry<ParamAsCalledFn>(object, 6)(object, index, &name, &type,
                                                                     nullptr, nullptr);
                EXPECT_EQ(there, index < expected.size());
                if (index < expected.size()) {
                    EXPECT_STREQ(name, expected[index].name);
                    EXPECT_EQ(type, expected[index].type);
                } else {
                    EXPECT_EQ(name, nullptr);
                    EXPECT_EQ(type, ~0ull);
                }
                const std::vector<substitute::Call> calls = host.Calls();
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(calls[0].what, "NativeParam");
                EXPECT_EQ(calls[0].args, (std::vector<u64>{Address(object), index, Address(&name),
                                                           Address(&type)}));
            }
        }
        // Entry 15, the VM's call, with its two stack arguments: the clear object, which takes
        // none, runs and leaves a none result.
        void* clear = objects[1];
        substitute::VMArguments arguments{};
        norvale::VMState state{&arguments};
        ScriptValue base = substitute::NoneValue();
        ScriptValue result = RawScriptValue(~0ull, 0xDEDEDEDEDEDEDEDEull);
        host.ClearCalls();
        EXPECT_TRUE(
            Entry<RunFn>(clear, 15)(clear, &base, host.Registry(), 0xFEDCBA98u, &result, &state));
        EXPECT_EQ(result.type, 0u);
        EXPECT_EQ(result.data.raw, 0xDEDEDEDE00000000ull);
        const std::vector<substitute::Call> invokes = host.Calls("NativeInvoke");
        ASSERT_EQ(invokes.size(), 1u);
        EXPECT_EQ(invokes[0].args,
                  (std::vector<u64>{Address(clear), Address(&base), Address(host.Registry()),
                                    0xFEDCBA98u, Address(&result), Address(&state)}));
        // The total, likewise, answers with a Float through the result it is handed.
        void* total = objects[2];
        RestoreBuffer(Buffer{2.5f});
        ScriptValue totalResult = RawScriptValue(~0ull, 0xDEDEDEDEDEDEDEDEull);
        EXPECT_TRUE(Entry<RunFn>(total, 15)(total, &base, host.Registry(), 0x13579BDFu,
                                            &totalResult, &state));
        EXPECT_EQ(totalResult.type, 4u);
        EXPECT_EQ(totalResult.data.raw, 0xDEDEDEDE40200000ull) << "2.5 in the first 4 bytes";
        // SetSetting, whose first parameter is a String, answers with a Bool.
        void* change = objects[4];
        substitute::VMArguments changeArguments{
            {substitute::StringValue("fPercentRequiresSleep"), FloatValue(0.5f)}};
        norvale::VMState changeState{&changeArguments};
        ScriptValue changed = RawScriptValue(~0ull, 0xDEDEDEDEDEDEDEDEull);
        EXPECT_TRUE(Entry<RunFn>(change, 15)(change, &base, host.Registry(), 0x2468ACE0u, &changed,
                                             &changeState));
        EXPECT_EQ(changed.type, 5u);
        EXPECT_EQ(changed.data.raw, 0xDEDEDEDEDEDEDE01ull) << "true in the first byte";
        host.UnloadPlugin();
    }
}

TEST_F(ScriptTest,
       destroy_tears_down_and_frees_only_when_bit_0_of_the_flags_is_set_on_every_runtime) {
    struct Row {
        std::size_t object;
        u32 flags;
        bool frees;
    };
    const Row rows[] = {{0, 0, false}, {1, 0, false}, {2, 0, false}, {3, 0, false},
                        {4, 0, false}, {0, 1, true},  {1, 1, true},  {2, 1, true},
                        {3, 1, true},  {4, 1, true},  {0, 2, false}, {1, 3, true},
                        {2, 2, false}, {2, 3, true},  {3, 2, false}, {4, 3, true}};
    for (const ServedRuntime& runtime : kServedRuntimes) {
        const u64 heap = substitute::Substitute::GameBase() + runtime.heap;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(runtime.name) + ", object " + std::to_string(row.object) +
                         ", flags " + std::to_string(row.flags));
            std::vector<void*> objects;
            ASSERT_NO_FATAL_FAILURE(StartPlayingOn(runtime.version, objects));
            void* object = objects[row.object];
            const int freesBefore = host.Frees();
            host.ClearCalls();

            void* returned = Entry<DestroyFn>(object, 0)(object, row.flags);

            EXPECT_EQ(returned, object);
            const std::vector<substitute::Call> calls = host.Calls();
            std::vector<std::string> expected{"NativeFunctionTeardown"};
            if (row.frees) {
                expected.push_back("HeapFree");
            }
            ASSERT_EQ(Names(calls), expected);
            EXPECT_EQ(calls[0].args, (std::vector<u64>{Address(object)}));
            if (row.frees) {
                EXPECT_EQ(calls[1].args, (std::vector<u64>{heap, Address(object), 0}));
            }
            EXPECT_EQ(host.Frees() - freesBefore, row.frees ? 1 : 0);
        }
    }
}

TEST_F(ScriptTest, run_fetches_the_arguments_calls_back_and_writes_the_result_after_its_reset) {
    struct Row {
        const char* name;
        std::size_t object;
        std::vector<ScriptValue> arguments;
        Buffer before;
        Buffer after;
        std::optional<float> paid; // to skill index 6
        std::vector<std::string> log;
        u64 resultType;
        u64 resultPayload; // the 4 bytes above the value are left as they were
    };
    const Buffer loaded{8.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Buffer mixed{8.0f, -3.0f, 0, 0.5f, 0, 0, 0, 0, 0, kNaN, 0, 0, 0, 0, 0, 0, 0, 1e30f};
    const Buffer owedAndNaN{8.0f, -3.0f, 0, 0.5f, 0, 0, 0, 0, 0, kNaN, 0, 0, 0, 0, 0, 0, 0, 0};
    const Buffer empty{};
    // Two days needed and an interrupted factor of 0.5: one day interrupted releases 0.25.
    WriteIni("[General]\nbEnableSleepTimeRequirement=1\niMinHoursSleepNeeded=48\n"
             "fInteruptedPenaltyPercent=0.5\n");
    Buffer afterFlush = loaded;
    afterFlush[0] = 6.0f;
    const Row rows[] = {
        {"FlushBufferedExperience",
         0,
         {FloatValue(1.0f), BoolValue(true)},
         loaded,
         afterFlush,
         2.0f,
         {"FlushBufferedExperience begin", "FlushBufferedExperience end"},
         0,
         0xDEDEDEDE00000000ull},
        {"ClearBufferedExperience",
         1,
         {},
         mixed,
         empty,
         std::nullopt,
         {},
         0,
         0xDEDEDEDE00000000ull},
        // 8 - 3 + 0.5, the NaN left out: 5.5 is 0x40B00000.
        {"GetBufferedExperience",
         2,
         {},
         owedAndNaN,
         owedAndNaN,
         std::nullopt,
         {},
         4,
         0xDEDEDEDE40B00000ull},
        // The file's 48 hours: 0x42400000.
        {"GetSetting",
         3,
         {substitute::StringValue("iMinHoursSleepNeeded")},
         mixed,
         mixed,
         std::nullopt,
         {},
         4,
         0xDEDEDEDE42400000ull},
        // True in the first payload byte; the last row, as it writes the file.
        {"SetSetting",
         4,
         {substitute::StringValue("fInteruptedPenaltyPercent"), FloatValue(0.25f)},
         mixed,
         mixed,
         std::nullopt,
         {"fInteruptedPenaltyPercent set to 0.25"},
         5,
         0xDEDEDEDEDEDEDE01ull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        void* object = host.RegisteredFunctions().at(row.object);
        RestoreBuffer(row.before);
        const u32 offset = 0x2A5;
        substitute::TheState().argumentOffset = offset;
        substitute::VMArguments arguments{row.arguments};
        norvale::VMState state{&arguments};
        ScriptValue base = substitute::NoneValue();
        ScriptValue result = RawScriptValue(~0ull, 0xDEDEDEDEDEDEDEDEull);
        std::vector<std::string> callsAtGain;
        host.SetOnGain([&](const void*, u32, float) { callsAtGain = Names(host.Calls()); });
        const std::size_t linesBefore = LogLines().size();
        host.ClearCalls();

        const bool ran =
            Entry<RunFn>(object, 22)(object, &base, host.Registry(), 7, &result, &state);

        EXPECT_TRUE(ran);
        const std::vector<substitute::Call> calls = host.Calls();
        std::vector<std::string> fetching{"ArgumentOffset"};
        for (std::size_t i = 0; i < row.arguments.size(); ++i) {
            fetching.push_back("ArgumentAccess");
        }
        std::vector<std::string> all = fetching;
        all.push_back("ScriptValueReset");
        ASSERT_EQ(Names(calls), all);
        EXPECT_EQ(calls[0].args, (std::vector<u64>{Address(&arguments), Address(&state)}));
        for (u64 i = 0; i < row.arguments.size(); ++i) {
            EXPECT_EQ(calls[1 + i].args,
                      (std::vector<u64>{Address(&arguments), Address(&state), i, offset}));
        }
        // The reset saw the value as the VM handed it: the type and the value come after it.
        EXPECT_EQ(calls.back().args,
                  (std::vector<u64>{Address(&result), ~0ull, 0xDEDEDEDEDEDEDEDEull}));
        EXPECT_EQ(result.type, row.resultType);
        EXPECT_EQ(result.data.raw, row.resultPayload)
            << "the value fills the first payload bytes (4 of a Float, 1 of a Bool), the rest is "
               "untouched";

        const std::vector<substitute::SkillGain> gains = host.Gains();
        if (row.paid) {
            ASSERT_EQ(gains.size(), 1u) << "expected one payment of " << *row.paid;
            EXPECT_EQ(gains[0].actor, host.Player());
            EXPECT_EQ(gains[0].skillIndex, 6u);
            EXPECT_EQ(Bits(gains[0].points), Bits(*row.paid))
                << "expected " << *row.paid << ", got " << gains[0].points;
            EXPECT_EQ(gains[0].arg4, 0u);
            EXPECT_EQ(gains[0].arg5, 0u);
            EXPECT_EQ(callsAtGain, fetching) << "the callback runs after the arguments are "
                                                "fetched and before the result is reset";
        } else {
            EXPECT_TRUE(gains.empty());
        }
        EXPECT_EQ(LogLinesSince(linesBefore), row.log);
        host.SetOnGain(nullptr);
        Buffer saved{};
        ASSERT_TRUE(norvale_test::SaveAndRead(host, saved));
        ExpectSameImage(row.after, saved);
    }
}

// The release factor is seen through what the game's AdvanceSkill receives from a slot of skill
// index 6 set by a loaded save, and through what is left in that slot.
TEST_F(ScriptTest, a_flush_releases_by_the_sleep_and_the_interruption_through_the_vm) {
    // With the requirement off, the number of days has no say: the factor is 1, or the penalty's
    // value when the sleep was interrupted.
    const std::string flagClear = "bEnableSleepTimeRequirement=0\nfInteruptedPenaltyPercent=0.5\n";
    const std::string flagClearNoPenalty =
        "bEnableSleepTimeRequirement=0\nfInteruptedPenaltyPercent=0.0\n";
    // Twelve hours are 0.5 days, so 0.25 days give a factor of 0.5 and 0.25 days interrupted give
    // 0.25: 2 of 8 points are paid and 6 stay. Two days would give 4 but count as 1, so no more
    // than the whole slot is paid.
    const std::string halfDay = "bEnableSleepTimeRequirement=1\niMinHoursSleepNeeded=12\n"
                                "fInteruptedPenaltyPercent=0.5\n";
    const std::string twoDays = "bEnableSleepTimeRequirement=1\niMinHoursSleepNeeded=48\n"
                                "fInteruptedPenaltyPercent=0.5\n";
    // With no hours needed there is no ordinary share to work out. Zero or more days release
    // everything, and negative days release nothing and leave the slot as it was.
    const std::string noMinimum = "bEnableSleepTimeRequirement=1\niMinHoursSleepNeeded=0\n"
                                  "fInteruptedPenaltyPercent=0.5\n";
    const std::string noMinimumNoPenalty = "bEnableSleepTimeRequirement=1\n"
                                           "iMinHoursSleepNeeded=0\n"
                                           "fInteruptedPenaltyPercent=0.0\n";
    // One flush: the settings, the slot before, the two arguments, the payment if there is one and
    // what stays in the slot. The settings are held by reference to the strings above, which
    // outlive the rows.
    struct Row {
        const char* name;
        const std::string& settings;
        float slot;
        ScriptValue days;
        ScriptValue interrupted;
        std::optional<float> paid;
        float after;
    };
    const ScriptValue no = BoolValue(false);
    const ScriptValue yes = BoolValue(true);
    // A payment is made when slot times factor is above zero. Negative days make the factor
    // negative: -4 * -0.5 pays 2 and leaves -6, while 8 * -0.5 is below zero, so nothing is paid
    // and the 8 stays. Other rows show how arguments are read: an int by its low 4 bytes, a bool
    // by its lowest byte, and none or an unknown type as zero or false. A NaN counts as
    // interrupted.
    const Row rows[] = {
        {"flag clear, 0.0 days", flagClear, 8.0f, FloatValue(0.0f), no, 8.0f, 0.0f},
        {"flag clear, negative days", flagClear, 8.0f, FloatValue(-3.0f), no, 8.0f, 0.0f},
        {"flag clear, interrupted", flagClear, 8.0f, FloatValue(0.0f), yes, 4.0f, 4.0f},
        {"flag clear, interrupted with factor 0.0", flagClearNoPenalty, 8.0f, FloatValue(1.0f), yes,
         std::nullopt, 8.0f},
        {"12h minimum, 0.25 days", halfDay, 8.0f, FloatValue(0.25f), no, 4.0f, 4.0f},
        {"12h minimum, 0.25 days interrupted", halfDay, 8.0f, FloatValue(0.25f), yes, 2.0f, 6.0f},
        {"12h minimum, 2.0 days", halfDay, 8.0f, FloatValue(2.0f), no, 8.0f, 0.0f},
        {"12h minimum, NaN days", halfDay, 8.0f, FloatValue(kNaN), no, 8.0f, 0.0f},
        {"12h minimum, negative days on a negative slot", halfDay, -4.0f, FloatValue(-0.25f), no,
         2.0f, -6.0f},
        {"12h minimum, negative days on a positive slot", halfDay, 8.0f, FloatValue(-0.25f), no,
         std::nullopt, 8.0f},
        {"no minimum, 3.0 days", noMinimum, 8.0f, FloatValue(3.0f), no, 8.0f, 0.0f},
        {"no minimum, 0.0 days", noMinimum, 8.0f, FloatValue(0.0f), no, 8.0f, 0.0f},
        {"no minimum, negative days on a negative slot", noMinimum, -4.0f, FloatValue(-1.0f), no,
         std::nullopt, -4.0f},
        {"no minimum, negative days, interrupted with factor 0.0", noMinimumNoPenalty, -4.0f,
         FloatValue(-1.0f), yes, std::nullopt, -4.0f},
        // Two days needed: the factor is the days received divided by 2.
        {"int 1 for days", twoDays, 8.0f, IntValue(1), no, 4.0f, 4.0f},
        {"int -2 for days on a negative slot", twoDays, -4.0f, IntValue(-2), no, 4.0f, -8.0f},
        {"int 1 with high payload bytes set for days", twoDays, 8.0f,
         RawScriptValue(3, 0xFFFFFFFF00000001ull), no, 4.0f, 4.0f},
        {"bool true for days", twoDays, 8.0f, yes, no, 4.0f, 4.0f},
        {"bool false for days", twoDays, 8.0f, no, no, std::nullopt, 8.0f},
        {"type code 7 for days", twoDays, 8.0f, RawScriptValue(7, norvale_test::Bits(2.0f)), no,
         std::nullopt, 8.0f},
        {"none for days", twoDays, 8.0f, RawScriptValue(0, norvale_test::Bits(2.0f)), no,
         std::nullopt, 8.0f},
        // Flag clear: an interruption halves the release.
        {"float 0.0 for interrupted", flagClear, 8.0f, FloatValue(1.0f), FloatValue(0.0f), 8.0f,
         0.0f},
        {"float -0.0 for interrupted", flagClear, 8.0f, FloatValue(1.0f), FloatValue(-0.0f), 8.0f,
         0.0f},
        {"float NaN for interrupted", flagClear, 8.0f, FloatValue(1.0f), FloatValue(kNaN), 4.0f,
         4.0f},
        {"float 0.5 for interrupted", flagClear, 8.0f, FloatValue(1.0f), FloatValue(0.5f), 4.0f,
         4.0f},
        {"int 2 for interrupted", flagClear, 8.0f, FloatValue(1.0f), IntValue(2), 4.0f, 4.0f},
        {"int 0 for interrupted", flagClear, 8.0f, FloatValue(1.0f), IntValue(0), 8.0f, 0.0f},
        {"bool with only high payload bytes set for interrupted", flagClear, 8.0f, FloatValue(1.0f),
         RawScriptValue(5, 0xFFFFFF00ull), 8.0f, 0.0f},
        {"type code 7 for interrupted", flagClear, 8.0f, FloatValue(1.0f), RawScriptValue(7, 1),
         8.0f, 0.0f},
        {"none for interrupted", flagClear, 8.0f, FloatValue(1.0f), RawScriptValue(0, 1), 8.0f,
         0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own settings, so the file is written before the start that is to use
        // them.
        WriteIni("[General]\nfPercentRequiresSleep=1.0\n" + row.settings);
        ASSERT_NO_FATAL_FAILURE(StartPlaying());
        Buffer before{};
        // All the other slots stay 0, so the row expects a single payment and the saved buffer can
        // differ from zeros in this slot alone.
        before[0] = row.slot;
        RestoreBuffer(before);
        const std::size_t linesBefore = LogLines().size();

        EXPECT_TRUE(
            host.CallNative("Norvale", "FlushBufferedExperience", {row.days, row.interrupted}));

        const std::vector<substitute::SkillGain> gains = host.Gains();
        if (row.paid) {
            EXPECT_EQ(gains.size(), 1u) << "expected one payment of " << *row.paid;
            // An ordinary test instead of a fatal check, so that after a wrong number of payments
            // the log and the saved buffer are still compared and reported.
            if (gains.size() == 1) {
                EXPECT_EQ(gains[0].skillIndex, 6u);
                EXPECT_EQ(Bits(gains[0].points), Bits(*row.paid))
                    << "expected " << *row.paid << ", got " << gains[0].points;
            }
        } else {
            // The message is built only when the check fails, which means there is at least one
            // payment, so at(0) has something to read.
            EXPECT_TRUE(gains.empty()) << "expected no payment, got " << gains.at(0).points;
        }
        EXPECT_EQ(LogLinesSince(linesBefore),
                  (std::vector<std::string>{"FlushBufferedExperience begin",
                                            "FlushBufferedExperience end"}));
        Buffer saved{};
        ASSERT_TRUE(norvale_test::SaveAndRead(host, saved));
        Buffer expected{};
        // The whole buffer is compared, not just the first slot, so points that moved to another
        // skill would show as well.
        expected[0] = row.after;
        ExpectSameImage(expected, saved);
    }
}

// A buffer of zeros but for the given (skill index, points) pairs.
Buffer WithSkills(std::initializer_list<std::pair<u32, float>> points) {
    // The skill indices start at 6, so index 6 is slot 0 and index 20 is slot 14. An index below 6
    // wraps round to a huge number, which `at` refuses with an exception just as it does one past
    // the end. If an index is given twice, the later value stays.
    Buffer slots{};
    for (const auto& [skillIndex, value] : points) {
        slots.at(skillIndex - 6) = value;
    }
    return slots;
}

// The total of a buffer that a loaded save restored, as a script receives it through the VM:
// a Float result, in single precision, whatever the slots hold. The rule's whole table is the
// native tests' (tests/native/); here three of its rows, each of which a sum of the native's own
// would get wrong, show that the native answers with the rule.
TEST_F(ScriptTest, the_total_comes_back_as_a_float_for_buffers_of_known_slots) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        Buffer slots;
        u32 total; // the bits of the Float the script receives
    };
    const Row rows[] = {
        // The inspector's table of a file with faults: the slots that are not finite left out,
        // the owed one counted (3.5).
        {"two slots that are not finite and one owed",
         WithSkills({{6, 2.0f}, {9, kInf}, {15, kNaN}, {16, -2.5f}, {22, 4.0f}}), 0x40600000},
        // Added in double: 16777216 + 1 + 1 is 16777218, where a float sum stays at 16777216.
        {"small slots beside a large one", WithSkills({{20, 16777216.0f}, {21, 1.0f}, {22, 1.0f}}),
         0x4B800001},
        // Beyond the largest float by more than half its last step, where a plain conversion of
        // the sum gives infinity.
        {"just beyond the float range", WithSkills({{6, kMax}, {7, 2e31f}}), 0x7F7FFFFF},
    };
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RestoreBuffer(row.slots);
        const std::size_t linesBefore = LogLines().size();
        ScriptValue result = RawScriptValue(~0ull, 0xDEDEDEDEDEDEDEDEull);

        ASSERT_TRUE(host.CallNative("Norvale", "GetBufferedExperience", {}, &result));

        EXPECT_EQ(result.type, 4u) << "a Float";
        EXPECT_EQ(Show(FromBits(static_cast<u32>(result.data.raw))), Show(FromBits(row.total)));
        EXPECT_EQ(result.data.raw >> 32, 0xDEDEDEDEu) << "the 4 bytes above the Float";
        EXPECT_EQ(LogLinesSince(linesBefore), std::vector<std::string>{});
        EXPECT_TRUE(host.Gains().empty());
        Buffer saved{};
        ASSERT_TRUE(norvale_test::SaveAndRead(host, saved));
        ExpectSameImage(row.slots, saved);
    }
}

// The total follows the buffer as gains fill it, a sleep pays from it and a clear empties it.
TEST_F(ScriptTest, the_total_follows_gains_a_release_and_a_clear) {
    // With the share at 1.0 a gain is held back in full, which lets the totals below be added up
    // from the gains alone. The requirement is off, so the days given to the flush do not matter.
    WriteIni("[General]\nfPercentRequiresSleep=1.0\nbEnableSleepTimeRequirement=0\n"
             "fInteruptedPenaltyPercent=0.5\n");
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    // Asks the plugin afresh at each use, so one lambda gives the total before and after each
    // step. The result comes back as text from Show, and the expected values go through Show as
    // well.
    const auto total = [&] {
        ScriptValue result = RawScriptValue(~0ull, 0);
        EXPECT_TRUE(host.CallNative("Norvale", "GetBufferedExperience", {}, &result));
        EXPECT_EQ(result.type, 4u);
        return Show(FromBits(static_cast<u32>(result.data.raw)));
    };
    EXPECT_EQ(total(), Show(0.0f));
    host.GainSkill(host.Player(), 6, 10.0f);
    host.GainSkill(host.Player(), 20, 2.5f);
    host.GainSkill(host.OtherActor(), 21, 100.0f); // another actor's gain is never held back
    // 10 and 2.5 are held back for the player. The interrupted flush then pays 5 and 1.25, which
    // leaves the same amounts behind: 6.25.
    EXPECT_EQ(total(), Show(12.5f));
    ASSERT_TRUE(host.Flush(1.0f, true)); // interrupted: half of each slot
    EXPECT_EQ(total(), Show(6.25f));
    ASSERT_TRUE(host.Clear());
    EXPECT_EQ(total(), Show(0.0f));
}

// ---- the state in which an object reaches the game's initialiser

TEST_F(ScriptTest, the_8_bytes_before_each_objects_table_are_a_null_type_information_pointer) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    const std::vector<void*> objects = host.RegisteredFunctions();
    ASSERT_EQ(objects.size(), 5u);
    for (const void* object : objects) {
        const auto* table = Field<const unsigned char*>(object, 0x00);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(Field<u64>(table - 8, 0), 0u)
            << "the type information of the table at " << static_cast<const void*>(table);
    }
}

// The game's string constructor and native-function initialiser, at their offsets in the game.
constexpr std::uintptr_t kGameStringConstruct = 0xC28930;
// Like the string constructor's, this is an offset from the game's base, not an address; the child
// process adds the base before it calls.
constexpr std::uintptr_t kNativeFunctionInit = 0x1268050;
// In decimal, as the child's argument names them, these are 16, 24, 32 and 72.
constexpr std::size_t kStringPositions[] = {0x10, 0x18, 0x20, 0x48};
// The start of the message with which the substitute stops. The test searches the child's output
// for it followed by the detail, so the words have to agree with what the substitute prints.
constexpr const char* kRefusal =
    "substitute VM: the initialiser was handed an object whose strings are not the interned "
    "empty string";

// Hands the substitute game's initialiser an object prepared as args[0] says: "sdk" (zeroed and
// the four strings made empty by the game, as the host SDK's objects come), "zeroed", "heap"
// (as the heap hands it out), or "sdk-but-<position>" (the SDK's state, but the string at that
// decimal position made from "x").
NORVALE_CHILD(hands_the_initialiser_an_object) {
    const substitute::Substitute host;
    const std::uintptr_t base = substitute::Substitute::GameBase();
    using ConstructFn = void* (*)(void* handle, const char* text);
    using InitFn =
        void* (*)(void* function, const char* name, const char* className, u32 isStatic, u32 count);
    // The two functions are reached by address alone, so the compiler cannot check the signatures
    // written above against them.
    const auto construct = reinterpret_cast<ConstructFn>(base + kGameStringConstruct);
    const auto initialise = reinterpret_cast<InitFn>(base + kNativeFunctionInit);

    const std::string how = args.empty() ? "" : args[0];
    alignas(16) static unsigned char object[kObjectSize];
    // For "heap" the memory is filled with a non-zero pattern, to stand for memory that nobody has
    // cleared. All other states begin with zeros.
    std::memset(object, how == "heap" ? 0xA5 : 0, sizeof object);
    // Tests whether the word begins with "sdk", which takes in "sdk" itself and the "sdk-but-"
    // forms. The "zeroed" and "heap" objects skip this step, so their strings stay as the fill
    // left them.
    if (how.rfind("sdk", 0) == 0) {
        for (const std::size_t position : kStringPositions) {
            // With "sdk-but-24" the strings at 0x10, 0x20 and 0x48 are made empty and the one at
            // 0x18 is made from "x". For plain "sdk" no position matches, and all four are empty.
            const bool odd = how == "sdk-but-" + std::to_string(position);
            construct(object + position, odd ? "x" : "");
        }
    }
    std::printf("handing the initialiser the object (%s)\n", how.c_str());
    // A refusal ends the process inside the next call, and text still in the buffer could be lost
    // with it. The parent needs this line to tell a refusal from a child that failed earlier.
    std::fflush(stdout);
    initialise(object, "Probe", "Norvale", 1, 0);
    return 0;
}

TEST_F(ScriptTest, the_games_initialiser_refuses_an_object_whose_four_strings_are_not_made_empty) {
    // One prepared state, whether the initialiser takes it, and the words that have to follow the
    // refusal; these are null where no refusal is expected.
    struct Row {
        const char* how;
        bool accepted;
        const char* says; // the detail of the refusal
    };
    // The strings are checked from the lowest position up, so "heap" and "zeroed", where all four
    // are wrong, are reported at 0x10. The "sdk-but-" rows spoil one string each and show that
    // none of the four is passed over. Where the value found is an address or a fill, the expected
    // text stops after "holds".
    const Row rows[] = {
        {"sdk", true, nullptr},
        {"heap", false, "the string at 0x10 holds "},
        {"zeroed", false, "the string at 0x10 holds 0"},
        {"sdk-but-16", false, "the string at 0x10 holds "},
        {"sdk-but-24", false, "the string at 0x18 holds "},
        {"sdk-but-32", false, "the string at 0x20 holds "},
        {"sdk-but-72", false, "the string at 0x48 holds "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        norvale_test::ChildProcess child;
        std::string why;
        // Every row has an output file of its own, so the text of one child cannot be taken for
        // that of another.
        const std::string out = Directory() + "\\init-" + row.how + ".out";
        ASSERT_TRUE(child.Start(hands_the_initialiser_an_object, {row.how}, Directory(), out, &why))
            << why;
        // The child gets a minute. One that is still running then is ended first and its output is
        // read afterwards, so that the failure message can show how far it got.
        const bool ended = child.Wait(60000);
        if (!ended) {
            child.End(1);
        }
        const std::string output = child.Output();
        ASSERT_TRUE(ended) << output;
        EXPECT_NE(output.find(std::string("handing the initialiser the object (") + row.how),
                  std::string::npos)
            << "the child did not get as far as the call: " << output;
        if (row.accepted) {
            // Acceptance takes three signs: the child ran to its return, its exit code is 0, and
            // the refusal is nowhere in its output.
            EXPECT_TRUE(child.Returned()) << output;
            EXPECT_EQ(child.ExitCode(), 0u) << output;
            EXPECT_EQ(output.find(kRefusal), std::string::npos) << output;
        } else {
            // The exit code alone would not do, since a crash also ends with a code other than 0.
            // The refusal with the right position in it shows that the child stopped for the
            // expected reason.
            EXPECT_FALSE(child.Returned()) << "the initialiser accepted it: " << output;
            EXPECT_NE(child.ExitCode(), 0u) << output;
            EXPECT_NE(output.find(std::string(kRefusal) + ": " + row.says), std::string::npos)
                << output;
        }
    }
}

} // namespace
