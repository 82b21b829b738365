// The dump command run as people run it, a child process: its listing of either format, and its
// exit code and single damage line for files it cannot list.
#include "companion/plugin_writer/plugin_writer.h"
#include "tests/companion/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A folder of this process's own, removed when the process ends.
std::string Dir() {
    static const companion_test::TempFolder folder("dump");
    return folder.string() + "/";
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = Dir() + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
}

struct Outcome {
    int exit = -1;
    std::string out, err;
};

// The dump run with these arguments, each given as it is.
Outcome DumpWith(const std::vector<std::string>& arguments) {
    static int runs = 0;
    std::string stem = Dir() + "run" + std::to_string(runs++);
    std::string out = stem + ".out", err = stem + ".err";
    std::string command = std::string("'") + NORVALE_DUMP + "'";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    command += " >'" + out + "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    Outcome run;
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

Outcome Dump(const std::string& path) {
    return DumpWith({path});
}

Bytes Plugin() {
    return companion::plugin_writer::Write(companion::plugin_writer::NorvaleEsp());
}

// The smallest sound compiled script: the header, strings "A" and "", no debug information, no
// user flag, and the object A with no variable and no state (its size field counts 20 bytes).
const Bytes kScript = {0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01, 0,    0,    0,    0,    0,
                       0,    0,    0,    0x00, 0x05, 'A',  '.',  'p',  's',  'c',  0x00, 0x00, 0x00,
                       0x00, 0x00, 0x02, 0x00, 0x01, 'A',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(Dump, a_game_plugin_is_listed_record_by_record_with_exit_0) {
    Outcome run = Dump(Put("listed.esp", Plugin()));
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("record TES4 at 0x0:", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("record QUST at 0x50:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("script \"NorvaleSleep\""), std::string::npos) << run.out;
}

TEST(Dump, the_game_plugin_with_the_menu_lists_its_master_alias_and_property_with_exit_0) {
    Outcome run =
        Dump(Put("menu.esp",
                 companion::plugin_writer::Write(companion::plugin_writer::NorvaleEspWithMenu())));
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* line : {"MAST at 0x38, 11 bytes: \"Skyrim.esm\"\n",
                             "property \"ModName\": String, status 1, \"Norvale\"\n",
                             "script \"SKI_PlayerLoadGameAlias\": status 0, 0 properties\n",
                             "forced reference 0x00000014 (\"Skyrim.esm\"'s 0x000014)\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
    }
}

TEST(Dump, a_compiled_script_is_told_by_its_magic_and_listed_with_exit_0) {
    Outcome run = Dump(Put("listed.pex", kScript));
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\"A.psc\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("object A"), std::string::npos) << run.out;
}

TEST(Dump, the_mod_files_the_build_made_all_list_with_exit_0) {
    for (const char* file : {"Norvale.esp", "Scripts/Norvale.pex", "Scripts/NorvaleSleep.pex",
                             "Scripts/NorvaleMenu.pex"}) {
        Outcome run = Dump(std::string(NORVALE_MOD_DIR) + "/" + file);
        EXPECT_EQ(run.exit, 0) << file << ": " << run.err;
        EXPECT_FALSE(run.out.empty()) << file;
    }
}

// The file the build ships is the one with the menu: the base master, both quests under the file's
// own index 1 with their object ids, the menu's script with its ModName and the player alias.
TEST(Dump, the_build_s_Norvale_esp_holds_the_sleep_quest_and_the_menu_quest) {
    Outcome run = Dump(std::string(NORVALE_MOD_DIR) + "/Norvale.esp");
    ASSERT_EQ(run.exit, 0) << run.err;
    std::size_t at = 0;
    for (const char* line :
         {"record TES4 at 0x0: data size 63, flags 0x00000200 (light)",
          "version 1.70 (9A 99 D9 3F), record count 3, next object id 0x802\n",
          "MAST at 0x38, 11 bytes: \"Skyrim.esm\"\n", "2 records\n", "form id 0x01000800,",
          "EDID at 0x87, 13 bytes: \"NorvaleQuest\"\n",
          "script \"NorvaleSleep\": status 0, 0 properties\n", "form id 0x01000801,",
          "\"NorvaleMenuQuest\"\n", "script \"NorvaleMenu\": status 0, 1 properties\n",
          "property \"ModName\": String, status 1, \"Norvale\"\n",
          "script \"SKI_PlayerLoadGameAlias\": status 0, 0 properties\n",
          "flags 0x0101 (starts with the game, runs once)", "next alias id 1\n",
          "\"PlayerAlias\"\n", "forced reference 0x00000014 (\"Skyrim.esm\"'s 0x000014)\n"}) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << "not found in this order: " << line << "\nin:\n"
                                         << run.out;
    }
}

TEST(Dump, files_it_cannot_list_get_one_line_and_their_exit_code) {
    Bytes cutPlugin = Plugin();
    cutPlugin.resize(100); // inside the group, whose size field is at 60
    Bytes headerOnly = Plugin();
    headerOnly.resize(56);                                 // where the group begins
    Bytes cutScript(kScript.begin(), kScript.begin() + 8); // the compile time begins at 8
    struct Row {
        const char* name;
        std::string path;
        int exit;
        std::string begins; // standard error's beginning, after the folder
    };
    const Row rows[] = {
        {"a game plugin cut short", Put("cut.esp", cutPlugin), 2,
         "cut.esp: damaged at offset 60 (0x3C): "},
        // Its header record whole, none of the two records its HEDR counts (at 34).
        {"a game plugin cut right after its header record", Put("header.esp", headerOnly), 2,
         "header.esp: damaged at offset 34 (0x22): HEDR announces 2 groups and records"},
        {"a compiled script cut short", Put("cut.pex", cutScript), 2,
         "cut.pex: damaged at offset 8 (0x8): "},
        {"a file of neither kind", Put("other.bin", {'h', 'e', 'l', 'l', 'o'}), 2, "other.bin: "},
        {"an empty file", Put("empty.esp", {}), 2, "empty.esp: "},
        {"a file that is not there", Dir() + "absent.esp", 1, "absent.esp: "},
        // Shorter than the four bytes that tell the formats apart, but as far as it goes the
        // beginning of one: that format's file, cut short at its start.
        {"a compiled script of 1 byte", Put("one.pex", {0xFA}), 2,
         "one.pex: damaged at offset 0 (0x0): "},
        {"a compiled script of 3 bytes", Put("three.pex", {0xFA, 0x57, 0xC0}), 2,
         "three.pex: damaged at offset 0 (0x0): "},
        {"a game plugin of 2 bytes", Put("two.esp", {0x54, 0x45}), 2,
         "two.esp: damaged at offset 0 (0x0): "},
    };
    for (const Row& row : rows) {
        Outcome run = Dump(row.path);
        EXPECT_EQ(run.exit, row.exit) << row.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << row.name << ": nothing listed";
        std::string expected = Dir() + row.begins;
        EXPECT_EQ(run.err.rfind(expected, 0), 0u) << row.name << ": " << run.err;
        ASSERT_FALSE(run.err.empty()) << row.name;
        EXPECT_GT(run.err.size(), expected.size() + 1) << row.name << ": says what";
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << row.name << ": one line";
    }
}

TEST(Dump, anything_but_one_file_argument_prints_the_usage_and_exits_1) {
    const std::string script = Put("usage.pex", kScript);
    const std::vector<std::vector<std::string>> rows = {{}, {script, script}, {script, "extra"}};
    for (const std::vector<std::string>& arguments : rows) {
        SCOPED_TRACE(std::to_string(arguments.size()) + " argument(s)");
        Outcome run = DumpWith(arguments);
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_EQ(run.out, "") << "nothing listed";
        EXPECT_EQ(run.err, "usage: norvale_dump <file.pex or file.esp>\n");
    }
}

} // namespace
