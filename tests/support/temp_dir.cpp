/*
 * Makes a scratch folder whose path names the running test, the process and the instance, deletes
 * it with its object, and reads files back as raw bytes.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace testsupport {

TempDir::TempDir() {
    const char* root = std::getenv("KARVEL_TEST_TMP");
    std::filesystem::path base = root ? root : std::filesystem::temp_directory_path() / "karvel-tests";
    std::filesystem::create_directories(base);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // Names of parameterized tests contain slashes, which would nest folders: "All/Suite.Case/0"
    // becomes "All_Suite.Case_0".
    for (auto& c : name) {
        if (c == '/') c = '_';
    }
    // Several folders of one test must not share a name: making the next would empty the first.
    static std::atomic<unsigned> made{0};
    path_ = base / (name + "." + std::to_string(::getpid()) + "." + std::to_string(made++));
    // An earlier process with the same id may have left a folder of this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace testsupport
