// Standard output sent into a file for a while, and read back. The plugin echoes each log line
// there: a test reads the echo back, and a long run sends it to a file because under Wine a
// write to standard output costs a few microseconds to a file or pipe but close to a millisecond
// to a null device, so a run of a million lines must not depend on where the caller's output
// leads.
#pragma once

#include "substitute/host/process.h"

#include <string>
#include <utility>
#include <vector>

namespace norvale_test {

// The plugin and the test share one C runtime, so moving its descriptor 1 moves the plugin's
// echo too. Nothing may be asserted until Stop: the test's own output would go into the file.
class StdoutCapture {
  public:
    explicit StdoutCapture(std::string path) : path_(std::move(path)), file_(path_) {}

    // Whether standard output really goes into the file.
    bool Started() const { return file_.Started(); }
    // Puts standard output back where it was.
    void Stop() { file_.Restore(); }
    // Stops, and gives back the captured lines.
    std::vector<std::string> Lines();

  private:
    std::string path_;
    substitute::StdoutToFile file_;
};

} // namespace norvale_test
