/* SPDX-License-Identifier: MIT */
/* The C library's limit for vortik: the same two writes, and nothing else. */
#include <unistd.h>

#include "report.h"

int main(void)
{
    if (write(1, first, sizeof first - 1) < 0 || write(1, second, sizeof second - 1) < 0) {
        return 1;
    }
    return 0;
}
