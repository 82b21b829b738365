// The lines that standard output wrote into the capture's file.
#include "support/stdout_capture.h"

#include "substitute/host/substitute.h"

namespace norvale_test {

std::vector<std::string> StdoutCapture::Lines() {
    Stop();
    return substitute::ReadLogLines(path_);
}

} // namespace norvale_test
