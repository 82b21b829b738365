// The debug log: "Norvale.log" in the working directory, one flushed line per message, each
// echoed to standard output. Opened at module load and closed at unload.
#pragma once

#include <cstdio>

namespace norvale {

// Writes one line at level 3, which reaches both the file and standard output.
void LogMessage(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));

} // namespace norvale
