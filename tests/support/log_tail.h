// The plugin's log read as it grows, through one handle kept open: a test that reads the log
// after each of thousands of cases pays no open and close per case (under Wine each is a round
// trip to the one server that every parallel test process shares).
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace norvale_test {

// For one life of the plugin: a new load starts the log afresh, and a tail that had read past
// the new end reads from its start again.
class LogTail {
  public:
    explicit LogTail(std::string path = "Norvale.log") : path_(std::move(path)) {}
    // The whole lines written since the last call; an unterminated tail waits for the next one.
    std::vector<std::string> NewLines();

  private:
    std::string path_;
    std::ifstream in_;
    std::size_t read_ = 0;
};

} // namespace norvale_test
