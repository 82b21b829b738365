// Standard output sent into a file for a while, and read back. The plugin echoes each log line
// there: a test reads the echo back, and a long run sends it to a file because under Wine a
// write to standard output costs a few microseconds to a file or pipe but close to a millisecond
// to a null device, so a run of a million lines must not depend on where the caller's output
// leads.
#pragma once

#include <string>
#include <vector>

namespace norvale_test {

// The plugin and the test share one C runtime, so moving its descriptor 1 moves the plugin's
// echo too. Nothing may be asserted until Stop: the test's own output would go into the file.
class StdoutCapture {
  public:
    explicit StdoutCapture(std::string path);
    ~StdoutCapture() { Stop(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Whether standard output really goes into the file.
    bool Started() const { return started_; }
    // Puts standard output back where it was.
    void Stop();
    // Stops, and gives back the captured lines; a line break may come with or without its
    // carriage return.
    std::vector<std::string> Lines();

  private:
    std::string path_;
    int saved_ = -1;
    bool started_ = false;
};

} // namespace norvale_test
