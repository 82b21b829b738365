// Paths and folders as norvale_play shows and makes them.
#pragma once

#include "substitute/host/process.h"
#include "substitute/host/substitute.h"

#include <string>

namespace norvale_play {

using substitute::FullPath;
using substitute::kSettingsFile;
// Where the host loads the plugin from, relative to the game's working directory.
constexpr const char* kPluginFile = "Data\\SKSE\\Plugins\\Norvale.dll";
// The full path and, under Wine, the Unix path too, so that the file can be opened from a shell.
std::string WhereIs(const std::string& path);
bool FileExists(const std::string& path);
// Creates every folder on the way to `path` (a file's path, with backslashes).
void MakeFolders(const std::string& path);

} // namespace norvale_play
