// norvale_play: plays a scenario (format in scenario.h) against the built Norvale.dll, loaded
// into the substitute host and game as the tests load it, and shows what the settings do to a
// character's progress.
//
//   norvale_play [--dir <folder>] [--dll <Norvale.dll>] [--runtime <runtime>] <scenario file>
//
// --dir is the game's working directory, where Norvale.log, Data\SKSE\Plugins\Norvale.ini and
// the saves land (created if missing; a fresh temporary folder by default). --dll defaults to
// the Norvale.dll beside this program. --runtime is the game's runtime as players name it,
// 1.5.50 by default: the host reports it and the game is laid out as it.
#include "files.h"
#include "play.h"
#include "scenario.h"
#include "substitute/process.h"
#include "substitute/runtimes.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage = "usage: norvale_play [--dir <folder>] [--dll <Norvale.dll>] "
                               "[--runtime <runtime>] <scenario file>\n";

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

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::string directory;
    std::string dll;
    std::string scenarioPath;
    const substitute::GameLayout* runtime = RuntimeNamed("1.5.50");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--dir" || arg == "--dll") && i + 1 < argc) {
            (arg == "--dir" ? directory : dll) = argv[++i];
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
    dll = norvale_play::FullPath(dll.empty() ? BesideThisProgram("Norvale.dll") : dll);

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
    norvale_play::PlayOptions options{dll, directory, echo.Report(), echo.Started(),
                                      runtime->runtime};
    std::fprintf(options.report, "norvale_play: %s, played in %s, runtime %s (%08X)\n",
                 scenarioPath.c_str(), directory.c_str(), runtime->name,
                 static_cast<unsigned>(runtime->runtime));
    std::fprintf(options.report,
                 "(\"log |\" lines are read from the plugin's log file after each line)\n");
    const int code = norvale_play::PlayScenario(scenario, options);
    std::fflush(options.report);
    return code;
}
