/* SPDX-License-Identifier: MIT */
/* The physical limit for vortik: the same two writes, and nothing else. */
#include <unistd.h>

static const char first[] =
    "VORTIK Directed Graphs - Finding strongly Connnected Components \n"
    "\n"
    "Here are the vertices that are each in a strongly connected component by themselves... \n";
static const char second[] = "oops not done yet....\n";

int main(void)
{
    if (write(1, first, sizeof first - 1) < 0 || write(1, second, sizeof second - 1) < 0) {
        return 1;
    }
    return 0;
}
