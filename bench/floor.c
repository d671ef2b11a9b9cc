/* SPDX-License-Identifier: MIT */
/* The system-call floor under the C library's limit: the same two writes and
   the exit as bare system calls, with no C library and so none of its
   start-up. Written for x86-64; elsewhere the benchmark leaves its row out. */
#if !defined(__x86_64__)
#error "the floor program is written for x86-64 only"
#endif

#include "report.h"

static long system_call(long number, long a, long b, long c)
{
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}

void _start(void)
{
    enum { write_call = 1, exit_call = 60 };
    const int failed = system_call(write_call, 1, (long)first, sizeof first - 1) < 0 ||
                       system_call(write_call, 1, (long)second, sizeof second - 1) < 0;
    system_call(exit_call, failed, 0, 0);
    __builtin_unreachable();
}
