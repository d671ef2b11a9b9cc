/* SPDX-License-Identifier: MIT */
/* vortik's report, as the benchmark's programs write it: in two writes. */
#ifndef VORTIK_BENCH_REPORT_H
#define VORTIK_BENCH_REPORT_H

static const char first[] =
    "VORTIK Directed Graphs - Finding strongly Connnected Components \n"
    "\n"
    "Here are the vertices that are each in a strongly connected component by themselves... \n";
static const char second[] = "oops not done yet....\n";

#endif
