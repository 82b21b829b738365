// A second process for the tests that need one: a later run of the game, or one that is ended
// abruptly. The test starts its own executable with --norvale-child=<name>; main then runs the
// function registered under that name instead of the tests, and its result is the process's
// exit code. A child is declared at namespace scope:
//
//   NORVALE_CHILD(first_run) {   // args: what the parent passed after the flag
//       ...
//       return 0;
//   }
//
// and started by the test with ChildProcess::Start(first_run, ...).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace norvale_test {

using ChildMain = int (*)(const std::vector<std::string>& args);

// A child function and its name, registered when the executable starts.
class Child {
  public:
    Child(const char* name, ChildMain run);
    const std::string& Name() const { return name_; }

  private:
    std::string name_;
};

#define NORVALE_CHILD(name)                                                                        \
    int name##_child(const std::vector<std::string>& args);                                        \
    const ::norvale_test::Child name(#name, &name##_child);                                        \
    int name##_child(const std::vector<std::string>& args)

// When the command line names a child, runs it and gives back its exit code; nothing otherwise.
// A child that returns prints "norvale child <name> returned <code>" as its last line.
std::optional<int> RunChildIfNamed(int argc, char** argv);

// One child process; a child still running when this goes away is ended.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts this executable as `child` with `args`, working in `directory`, its standard output
    // and error written to `outputFile`. False, with the reason in `why`, when it cannot start.
    bool Start(const Child& child, const std::vector<std::string>& args,
               const std::string& directory, const std::string& outputFile, std::string* why);
    // The same for another program, `exe` with `args`: a tool that the tests run as its users
    // do. It has no standard input: nothing can wait for a key.
    bool StartProgram(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& directory, const std::string& outputFile,
                      std::string* why);
    // Waits up to `milliseconds` for the child to end; true once it has.
    bool Wait(unsigned milliseconds);
    // Ends the child with `exitCode` at whatever point it has reached, and waits for it.
    void End(unsigned exitCode);
    // The exit code; 259 (STILL_ACTIVE) while the child runs.
    unsigned long ExitCode() const;
    // The last `most` bytes of what the child wrote.
    std::string Output(std::size_t most = std::string::npos) const;
    // Whether the child function ran and returned, rather than something else in its place.
    bool Returned() const;

  private:
    void* process_ = nullptr;
    void* thread_ = nullptr;
    std::string name_;
    std::string outputFile_;
};

} // namespace norvale_test
