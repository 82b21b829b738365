// norvale_play: plays a scenario (format in scenario.h) against the built Norvale.dll, loaded
// into the substitute host and game as the tests load it, and shows what the settings do to a
// character's progress.
//
//   norvale_play [--dir <folder>] [--dll <Norvale.dll>] [--mod <folder>] [--runtime <runtime>]
//                <scenario file>
//
// --dir is the game's working directory, where Norvale.log, Data\SKSE\Plugins\Norvale.ini and
// the saves land (created if missing; a fresh temporary folder by default). --mod is the mod's
// files in the Data folder's layout (Norvale.esp, Scripts\, Source\Scripts\, the archive's
// SKSE\Plugins\), copied into the play folder's Data before the first line is played, as a
// player installs them; by default the build's: mod\ and the Norvale.dll beside this program.
// The host loads the plugin from Data\SKSE\Plugins\Norvale.dll, as the game's host does;
// --dll copies a Norvale.dll there, over the one the mod installed.
// --runtime is the game's runtime as players name it,
// 1.5.50 by default: the host reports it and the game is laid out as it.
#include "files.h"
#include "play.h"
#include "scenario.h"
#include "substitute/game/runtimes.h"
#include "substitute/host/process.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage = "usage: norvale_play [--dir <folder>] [--dll <Norvale.dll>] "
                               "[--mod <folder>] [--runtime <runtime>] <scenario file>\n";

using substitute::BesideThisProgram;

// The runtime players call `name`, or null, after naming the ones there are.
const substitute::GameLayout* RuntimeNamed(const std::string& name) {
    for (const substitute::GameLayout& layout : substitute::GameLayouts()) {
        if (name == layout.name) {
            return &layout;
        }
    }
    std::fprintf(stderr, "norvale_play: no runtime %s; the runtimes are:", name.c_str());
    for (const substitute::GameLayout& layout : substitute::GameLayouts()) {
        std::fprintf(stderr, " %s", layout.name);
    }
    std::fprintf(stderr, "\n");
    return nullptr;
}

// Copies the mod's files into the game's Data folder, as a player or a mod manager installs
// them. False, after saying why, when there is nothing to copy.
bool Install(const std::string& mod, std::FILE* report) {
    namespace fs = std::filesystem;
    std::error_code failed;
    if (!fs::is_directory(mod, failed)) {
        std::fprintf(stderr, "norvale_play: no mod files to install: %s is not a folder\n",
                     mod.c_str());
        return false;
    }
    int files = 0;
    for (fs::recursive_directory_iterator it(mod, failed), end; !failed && it != end;
         it.increment(failed)) {
        const fs::path target = fs::path("Data") / fs::relative(it->path(), mod, failed);
        if (it->is_directory(failed)) {
            fs::create_directories(target, failed);
        } else {
            fs::create_directories(target.parent_path(), failed);
            // CopyFileA rather than copy_file: the C++ runtime's copy refuses to replace a file
            // that a former play left, whatever the options say.
            if (!failed &&
                !CopyFileA(it->path().string().c_str(), target.string().c_str(), FALSE)) {
                failed = std::error_code(static_cast<int>(GetLastError()), std::system_category());
            }
            ++files;
        }
        if (failed) {
            std::fprintf(stderr, "norvale_play: cannot install %s into Data: %s\n",
                         it->path().string().c_str(), failed.message().c_str());
            return false;
        }
    }
    std::fprintf(report, "installed the mod: %d file(s) from %s copied into Data\\\n", files,
                 mod.c_str());
    return true;
}

// Puts `dll` where the host loads its plugin from, over any the mod installed there. False,
// after saying why, when it cannot be copied.
bool InstallPlugin(const std::string& dll, const char* whose, std::FILE* report) {
    const bool replaces = norvale_play::FileExists(norvale_play::kPluginFile);
    norvale_play::MakeFolders(norvale_play::kPluginFile);
    if (!CopyFileA(dll.c_str(), norvale_play::kPluginFile, FALSE)) {
        std::fprintf(stderr, "norvale_play: cannot copy %s to %s: error %lu\n", dll.c_str(),
                     norvale_play::kPluginFile, GetLastError());
        return false;
    }
    std::fprintf(report, "%s %s copied to %s%s\n", whose, dll.c_str(), norvale_play::kPluginFile,
                 replaces ? ", over the one the mod installed" : ", where the host loads it from");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::string directory;
    std::string dll;
    std::string mod;
    std::string scenarioPath;
    const substitute::GameLayout* runtime = RuntimeNamed("1.5.50");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--dir" || arg == "--dll" || arg == "--mod") && i + 1 < argc) {
            (arg == "--dir" ? directory : arg == "--dll" ? dll : mod) = argv[++i];
        } else if (arg == "--runtime" && i + 1 < argc) {
            if ((runtime = RuntimeNamed(argv[++i])) == nullptr) {
                return 2;
            }
        } else if (arg.rfind("--", 0) != 0 && scenarioPath.empty()) {
            scenarioPath = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    directory = norvale_play::FullPath(directory.empty() ? substitute::FreshTemporaryFolder("play")
                                                         : directory);
    // The build's mod is its companion files and its DLL; another mod brings its own DLL.
    const char* whose = !dll.empty() ? "--dll:" : "the build's plugin:";
    if (dll.empty() && mod.empty()) {
        dll = BesideThisProgram("Norvale.dll");
    }
    dll = dll.empty() ? dll : norvale_play::FullPath(dll);
    mod = norvale_play::FullPath(mod.empty() ? BesideThisProgram("mod") : mod);

    const norvale_play::Scenario scenario =
        norvale_play::ReadScenario(scenarioPath, directory + "\\Saves");
    if (!scenario.error.empty()) {
        std::fprintf(stderr, "%s\n", scenario.error.c_str());
        return 1;
    }
    std::error_code failed;
    std::filesystem::create_directories(directory, failed);
    if (!SetCurrentDirectoryA(directory.c_str())) {
        std::fprintf(stderr, "norvale_play: cannot work in %s\n", directory.c_str());
        return 3;
    }
    // The report keeps the caller's standard output; the plugin's echo of its log goes to
    // stdout.txt, as a game process's would go nowhere visible.
    const substitute::StdoutToFile echo("stdout.txt");
    norvale_play::PlayOptions options{norvale_play::FullPath(norvale_play::kPluginFile), directory,
                                      echo.Report(), echo.Started(), runtime->runtime};
    std::fprintf(options.report, "norvale_play: %s, played in %s, runtime %s (%08X)\n",
                 scenarioPath.c_str(), directory.c_str(), runtime->name,
                 static_cast<unsigned>(runtime->runtime));
    std::fprintf(options.report,
                 "(\"log |\" lines are read from the plugin's log file after each line)\n");
    if (!Install(mod, options.report) ||
        (!dll.empty() && !InstallPlugin(dll, whose, options.report))) {
        return 3;
    }
    const int code = norvale_play::PlayScenario(scenario, options);
    std::fflush(options.report);
    return code;
}
