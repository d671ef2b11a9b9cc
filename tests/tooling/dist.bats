#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# What the release's command reads and judges, on fixtures known to be right
# or wrong: the changelog's version and date, the architectures that offer an
# archive, and a stripped program.

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/lib.sh
    source .ci/lib.sh
    fixtures=$BATS_TEST_TMPDIR
}

@test "the changelog's version and its date in seconds since 1970, in any zone, across a leap day" {
    mkdir -p "$fixtures/debian"
    # date, then the seconds since 1970 that it stands for
    while read -r seconds date; do
        printf 'vortik (1.2.3) unstable; urgency=medium\n\n  * A change.\n\n -- A <a@example.org>  %s\n' \
            "$date" >"$fixtures/debian/changelog"
        run cmake -DSOURCE_DIR="$fixtures" -P cmake/changelog.cmake
        [ "$status" -eq 0 ]
        [ "$output" = "1.2.3 $seconds" ] || {
            echo "$date: $output, not 1.2.3 $seconds"
            return 1
        }
    done <<'EOF'
0          Thu, 01 Jan 1970 00:00:00 +0000
951782400  Tue, 29 Feb 2000 00:00:00 +0000
951868800  Wed, 1 Mar 2000 00:00:00 +0000
1709161323 Thu, 29 Feb 2024 01:02:03 +0200
978312600  Mon, 01 Jan 2001 00:00:00 -0130
1797809400 Sun, 20 Dec 2026 23:30:00 +0000
EOF
}

@test "a changelog whose last line bears no date fails, naming the line" {
    mkdir -p "$fixtures/debian"
    printf 'vortik (1.2.3) unstable; urgency=medium\n\n -- A <a@example.org>  20 Dec 2026\n' \
        >"$fixtures/debian/changelog"
    run cmake -DSOURCE_DIR="$fixtures" -P cmake/changelog.cmake
    [ "$status" -ne 0 ]
    [[ $output == *"/debian/changelog: no date such as"*"<a@example.org> 20 Dec 2026'"* ]]
}

@test "a stripped program passes, one with its symbol table or no ELF file at all fails, naming it" {
    printf 'int main() { return 0; }\n' >"$fixtures/program.c"
    cc -o "$fixtures/program" "$fixtures/program.c"
    run check_stripped release "$fixtures/program"
    [ "$status" -ne 0 ]
    [ "$output" = "release: $fixtures/program keeps its symbol table (.symtab): it was not stripped" ]
    strip "$fixtures/program"
    run check_stripped release "$fixtures/program"
    [ "$status" -eq 0 ]
    run check_stripped release "$fixtures/program.c"
    [ "$status" -ne 0 ]
    [[ $output == *"release: readelf cannot read $fixtures/program.c" ]]
}
