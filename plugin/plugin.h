// The plugin lifecycle: the host's two entry points, the settings step and the data-loaded
// handler that installs the interception.
#pragma once

#include "platform/platform.h"

extern "C" {
__declspec(dllexport) bool SKSEPlugin_Query(const norvale::SKSEInterface* skse,
                                            norvale::PluginInfo* info);
__declspec(dllexport) bool SKSEPlugin_Load(const norvale::SKSEInterface* skse);
// Read from the file by the game's later-line host, which never calls SKSEPlugin_Query.
__declspec(dllexport) extern const norvale::PluginVersionData SKSEPlugin_Version;
}

namespace norvale {

// The host's message listener: installs the interception on kMessage_DataLoaded.
void Messaging_Callback(SKSEMessage* message);

} // namespace norvale
