// SPDX-License-Identifier: MIT
// vortik: announces the finding of strongly connected components in a directed graph.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unistd.h>

// The graph, one directed edge a row: from the first vertex to the second,
// over the vertices 0 to 12. Nothing reads it yet.
std::int32_t edges[22][2] = {
    {4, 2},   {2, 3},  {3, 2}, {6, 0}, {0, 1}, {2, 0}, {11, 12}, {12, 9}, {9, 10}, {9, 11}, {7, 9},
    {10, 12}, {11, 4}, {4, 3}, {3, 5}, {6, 8}, {8, 6}, {5, 4},   {0, 5},  {6, 4},  {6, 9},  {7, 6},
};

int main()
{
    std::cout << "VORTIK Directed Graphs - Finding strongly Connnected Components \n";
    std::cout << "\nHere are the vertices that are each in a strongly connected component by "
                 "themselves... ";
    std::cout << std::endl;
    std::cout << "oops not done yet....";
    std::cout << std::endl;

    // A failed write leaves the stream bad, which turns every later output
    // into a no-op, so errno still holds the cause of the first failure.
    // Some file systems report a failed write only when the file is closed.
    // Close the descriptor, not the stream: the library flushes std::cout and
    // stdout once more at exit, and with nothing pending that flush writes
    // nothing.
    if (!std::cout || ::close(STDOUT_FILENO) != 0) {
        std::fprintf(stderr, "vortik: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
