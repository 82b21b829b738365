// What the programs that load the plugin share about their own process: standard output sent
// into a file, a fresh working folder, and the settings file's name and keys.
#pragma once

#include <cstdio>
#include <string>

namespace substitute {

// The settings file the plugin reads, relative to the game's working directory, and its four
// keys of section "General" in the order the plugin reads them.
constexpr const char* kSettingsFile = "Data\\SKSE\\Plugins\\Norvale.ini";
constexpr const char* kSettingsKeys[] = {"bEnableSleepTimeRequirement", "iMinHoursSleepNeeded",
                                         "fPercentRequiresSleep", "fInteruptedPenaltyPercent"};

// Descriptor 1 of the C runtime, which this program and the plugin share, sent into `path` (in
// text mode, as a console has it) until Restore. The plugin echoes each log line there; under
// Wine a write to a file costs microseconds but to a null device close to a millisecond, so a
// long run must not depend on where the caller's output leads. Report() is the caller's own
// standard output, kept open meanwhile.
class StdoutToFile {
  public:
    explicit StdoutToFile(const std::string& path);
    ~StdoutToFile() { Restore(); }
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

    // Whether standard output really goes into the file.
    bool Started() const { return report_ != nullptr; }
    // The caller's standard output while started; plain stdout otherwise.
    std::FILE* Report() const { return report_ != nullptr ? report_ : stdout; }
    // Puts standard output back where it was; the file is closed.
    void Restore();

  private:
    std::FILE* report_ = nullptr;
};

// A new, empty folder "norvale-<name>-<process id>" in the temporary folder; its full path, or
// an empty string when it cannot be made.
std::string FreshTemporaryFolder(const std::string& name);

} // namespace substitute
