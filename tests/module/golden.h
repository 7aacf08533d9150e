// The keys and values that registering the module writes, as the registry lists them (the file
// registration.golden beside this one). The texts are the registry's own, misspellings included;
// %MODULE% and %MODULEDIR% in the file stand for the module's path and folder.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "support/temp_dir.h"

inline std::string GoldenListing(const std::string& modulePath) {
    // The folder comes from the build, not from __FILE__, which a compiler cache may have made relative.
    std::string golden =
        testsupport::ReadFile(std::filesystem::path(KARVEL_MODULE_TEST_DIR) / "registration.golden");
    const std::string folder = std::filesystem::path(modulePath).parent_path().string();
    for (const auto& [variable, value] :
         {std::pair<std::string, std::string>{"%MODULEDIR%", folder}, {"%MODULE%", modulePath}}) {
        for (size_t pos = golden.find(variable); pos != std::string::npos;
             pos = golden.find(variable, pos + value.size()))
            golden.replace(pos, variable.size(), value);
    }
    return golden;
}
