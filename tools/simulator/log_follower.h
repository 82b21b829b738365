// Follows the plugin's log file as it grows, so that each line of a scenario can show the log
// lines it caused.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace norvale_play {

class LogFollower {
  public:
    // A new load of the plugin: its log starts afresh, maybe under another name.
    void Restart();
    // Looks for the log while the plugin is loaded: the one of Norvale.log and its fallbacks
    // Norvale.log0 to Norvale.log4 that the plugin has open in this process.
    void Find();
    // Empty while no log has been found (the plugin could not open one, or is not loaded).
    const std::string& Name() const { return name_; }
    // The whole lines written since the last call, each with how many times it came in a row.
    std::vector<std::pair<std::string, int>> NewLines();

  private:
    std::string name_;
    std::size_t offset_ = 0;
};

} // namespace norvale_play
