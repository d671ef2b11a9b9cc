#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/floors.sh: the table of each release archive's oldest processor, a
# row for each archive, each field by its name, the table's faults; and
# release.sh's check of a program under its floor's CPU model and the one
# below, with a stand-in for qemu-user that runs it, or not, by its model.

bats_require_minimum_version 1.5.0

load needs

setup_file() {
    # The program, which writes "1", its report, and two stand-ins for
    # qemu-user, of the versions 10.0.13 and 7.2.22: each dies of SIGILL
    # under -cpu old, runs the program, its last argument, under -cpu floor
    # and -cpu new, and lacks every other model, in qemu's words.
    local folder=$BATS_FILE_TMPDIR
    printf '#include <unistd.h>\nint main() { write(1, "1", 1); }\n' >"$folder/program.c"
    cc -static -o "$folder/program" "$folder/program.c"
    printf 1 >"$folder/report"
    cat >"$folder/qemu.c" <<'EOF'
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char **argv) {
    const char *cpu = "";
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
        return printf("qemu-stand-in version " VERSION " (a fixture)\n") < 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "-cpu") == 0)
            cpu = argv[i + 1];
    if (strcmp(cpu, "old") == 0)
        raise(SIGILL);
    if (strcmp(cpu, "floor") != 0 && strcmp(cpu, "new") != 0) {
        fprintf(stderr, "qemu-stand-in: unable to find CPU model '%s'\n", cpu);
        return 1;
    }
    execv(argv[argc - 1], &argv[argc - 1]);
    return 127;
}
EOF
    cc -static -DVERSION='"10.0.13"' -o "$folder/qemu-10" "$folder/qemu.c"
    cc -static -DVERSION='"7.2.22"' -o "$folder/qemu-7" "$folder/qemu.c"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/release.sh
    source .ci/release.sh
    fixtures=$BATS_TEST_TMPDIR
    programs=$BATS_FILE_TMPDIR
}

# table ROW...: points floors.sh at a table in the test's folder of a
# comment and the ROWs.
table() {
    floors_table=$fixtures/floors
    {
        echo "# A comment, then the rows."
        printf '%s\n' "$@"
    } >"$floors_table"
}

@test "the table: a row for each archive of the release, and no other, each of the right shape" {
    local name names
    this_debian() { echo "$release_debian"; }
    names=$(dist_architectures 2>/dev/null)
    [ -n "$names" ]
    for name in $names; do
        run floor_field "$name" words
        [[ $status -eq 0 && -n $output ]] || {
            echo "$name: status $status, '$output'"
            return 1
        }
    done
    run floor_rows
    [ "$status" -eq 0 ]
    [ "$(awk '{ print $1 }' <<<"$output" | sort)" = "$(sort <<<"$names")" ]
}

@test "each field by its name, the words without the row's comment; an unknown row or field fails, naming it" {
    local name field expected failed=0
    table "armhf  cortex-a8  arm1176  7.2  -  ARMv7-A  with VFP  # why" \
        "" "hppa   hppa       -        10.0 6.5 PA-RISC 1.1"
    while read -r name field expected; do
        run floor_field "$name" "$field"
        [[ $status -eq 0 && $output == "$expected" ]] || {
            echo "floor_field $name $field: status $status, '$output', not '$expected'"
            failed=1
        }
    done <<'EOF'
armhf  model  cortex-a8
armhf  below  arm1176
armhf  qemu   7.2
armhf  linux  -
armhf  words  ARMv7-A  with VFP
hppa   below  -
hppa   qemu   10.0
hppa   linux  6.5
hppa   words  PA-RISC 1.1
EOF
    ((failed == 0))
    run floor_field armh model
    [ "$status" -ne 0 ]
    [ "$output" = "$floors_table: no row armh" ]
    run floor_field armhf kernel
    [ "$status" -ne 0 ]
    [ "$output" = "$floors_table: no field 'kernel' in a row" ]
}

@test "a row of the wrong shape fails every lookup, naming the row and its fault" {
    local row expected
    while IFS='|' read -r row expected; do
        table "armhf  cortex-a8  arm1176  7.2  -  ARMv7-A" "$row"
        run floor_field armhf model
        [[ $status -ne 0 && $output == "$floors_table: the row '$row' $expected" ]] || {
            echo "$row: status $status, '$output'"
            return 1
        }
    done <<'EOF'
i386  pentium2  pentium  7.2  -|has fewer than 6 fields
i386  pentium2  pentium  7.2  -  # Pentium Pro|has fewer than 6 fields
i386  pentium2  pentium  seven  -  Pentium Pro|gives no qemu-user version but 'seven'
i386  pentium2  pentium  7.2  six  Pentium Pro|gives no Linux version nor '-' but 'six'
i386  -  pentium  7.2  -  Pentium Pro|has a model below its floor's, but none for its floor
armhf  cortex-a7  arm1176  7.2  -  ARMv7-A|is the second row armhf
EOF
}

@test "a program that runs under its floor's model and not the one below passes; a wrong floor fails, naming the model and what happened" {
    needs bwrap
    local program=$programs/program qemu10=$programs/qemu-10 qemu7=$programs/qemu-7
    local qemu model below version expected
    # the stand-in, the row's model, below and qemu version; the verdict
    # on standard output, or the line that it fails with
    while IFS='|' read -r qemu model below version expected; do
        table "any  $model  $below  $version  -  a processor  # why"
        run --separate-stderr check_floor any "$program" "$programs/report" "$qemu"
        # shellcheck disable=SC2154 # set by run --separate-stderr
        if [[ $expected == ok:* ]]; then
            [[ $status -eq 0 && $output == "${expected#ok:}" ]]
        else
            [[ $status -ne 0 && ${stderr_lines[-1]} == "$expected" ]]
        fi || {
            printf '%s: status %s\nstdout: %s\nstderr: %s\nexpected: %s\n' "$model $below $version" \
                "$status" "$output" "$stderr" "$expected"
            return 1
        }
    done <<EOF
$qemu10|floor|old|10.0|ok:any: a processor; the program runs under $qemu10 -cpu floor, not under -cpu old
$qemu10|floor|old|7.2|ok:any: a processor; the program runs under $qemu10 -cpu floor, not under -cpu old
$qemu10|floor|-|10.0|ok:any: a processor; the program runs under $qemu10 -cpu floor, and no older model of qemu shows the floor
$qemu7|-|-|10.0|ok:any: a processor; $qemu7 has no model that shows it
$qemu10|new|floor|10.0|any: $program under $qemu10 -cpu floor writes the report too: its floor is older than -cpu new, which $fixtures/floors gives
$qemu10|old|-|10.0|any: $program under $qemu10 -cpu old with an empty sysroot exited 132
$qemu10|floor|older|10.0|any: $qemu10 has no CPU model older, which $fixtures/floors gives below the floor
$qemu10|newest|old|10.0|any: $program under $qemu10 -cpu newest with an empty sysroot exited 1: qemu-stand-in: unable to find CPU model 'newest'
$qemu10|floor|old|10.1|any: $qemu10 is version 10.0.13; its floor in $fixtures/floors, -cpu floor, needs qemu-user 10.1 or later
$qemu7|floor|old|10.0|any: $qemu7 is version 7.2.22; its floor in $fixtures/floors, -cpu floor, needs qemu-user 10.0 or later
EOF
}
