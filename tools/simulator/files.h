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
// Creates every folder on the way to `path` (a file's path, with backslashes). Empty when they
// are all there, or else why one is not ("Saves is a file, not a folder").
std::string MakeFolders(const std::string& path);
// Writes `text` as the whole of the file `path`, each "\n" as a Windows line end. Empty when it
// is written, or else why not, as Windows says it.
std::string WriteTextFile(const std::string& path, const std::string& text);

} // namespace norvale_play
