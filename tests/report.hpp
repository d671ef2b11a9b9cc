// SPDX-License-Identifier: MIT
// The report the program must write, as its two writes.
#pragma once

#include <string>
#include <string_view>

// A trailing space stands just before its line feed.
constexpr std::string_view first_write =
    "VORTIK Directed Graphs - Finding strongly Connnected Components \n"
    "\n"
    "Here are the vertices that are each in a strongly connected component by themselves... \n";
constexpr std::string_view second_write = "oops not done yet....\n";

static_assert(first_write.size() == 154 && second_write.size() == 22);

inline const std::string report = std::string(first_write) + std::string(second_write);
