// SPDX-License-Identifier: MIT
#include "source_tree.hpp"

#include <fstream>
#include <gtest/gtest.h>

std::vector<std::string> lines_of(const std::string& file)
{
    std::ifstream in(std::string(VORTIK_SOURCE_DIR) + "/" + file);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
