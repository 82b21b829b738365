// A fresh folder of one test's own under the temporary folder, removed with everything in it when
// the test is done, whether it passed, failed an assertion or returned early.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace companion_test {

// A path (so that `folder / "name"` reads as for any path) that owns what lies below it. A
// unique name: tests run in parallel, beside other projects' tests.
class TempFolder : public std::filesystem::path {
  public:
    explicit TempFolder(const std::string& what) {
        std::string pattern = testing::TempDir() + "norvale-" + what + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder " << pattern;
        }
        std::filesystem::path::operator=(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(*this, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

} // namespace companion_test
