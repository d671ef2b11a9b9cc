// SPDX-License-Identifier: MIT
// The files of the source tree that the tests hold the program to.
#pragma once

#include <string>
#include <vector>

// The lines of `file`, a path from the top of the source tree; a file that
// cannot be read fails the test and gives no lines.
std::vector<std::string> lines_of(const std::string& file);
