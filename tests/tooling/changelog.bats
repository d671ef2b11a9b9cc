#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# cmake/changelog.cmake on fixture changelogs of one entry or more: the
# newest entry's version, its time in seconds and its date, which the
# version test holds the man page's date to, whatever the width of its day.

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    fixtures=$BATS_TEST_TMPDIR
    mkdir -p "$fixtures/debian"
}

# changelog ENTRY...: the fixture's debian/changelog, its entries newest
# first, each "VERSION=DATE".
changelog() {
    local entry
    for entry in "$@"; do
        printf 'vortik (%s) unstable; urgency=medium\n\n  * A change.\n\n -- A <a@example.org>  %s\n\n' \
            "${entry%%=*}" "${entry#*=}"
    done >"$fixtures/debian/changelog"
}

@test "the newest entry's version, seconds and date, its day of one digit or two, with older entries after it" {
    # the entries, newest first, then the version, seconds and date expected
    while IFS='|' read -r entries version seconds date; do
        mapfile -t entries <<<"${entries// \/ /$'\n'}"
        changelog "${entries[@]}"
        run cmake -DSOURCE_DIR="$fixtures" -P cmake/changelog.cmake
        [ "$status" -eq 0 ] && [ "$output" = "$version $seconds" ] || {
            echo "${entries[*]}: status $status, '$output', not '$version $seconds'"
            return 1
        }
        # The version test passes with the man page of that date alone.
        printf '.TH VORTIK 1 %s "vortik %s" "User Commands"\n' "$date" "$version" >"$fixtures/vortik.1"
        run cmake -DVERSION="$version" -DSOURCE_DIR="$fixtures" -P tests/versions.cmake
        [ "$status" -eq 0 ] || {
            echo "${entries[*]}: the version test fails with the man page dated $date:"
            echo "$output"
            return 1
        }
    done <<'EOF'
1.0.0=Tue, 1 Dec 2026 09:05:00 +0000|1.0.0|1796115900|2026-12-01
1.0.0=Tue, 01 Dec 2026 09:05:00 +0000|1.0.0|1796115900|2026-12-01
1.0.0=Sat, 9 Jan 2027 00:00:00 +0100|1.0.0|1799449200|2027-01-09
0.2.0=Wed, 3 Feb 2027 12:00:00 +0100 / 0.1.0=Sun, 20 Dec 2026 23:30:00 +0000|0.2.0|1801652400|2027-02-03
0.3.0=Sat, 9 Jan 2027 00:00:00 -0500 / 0.2.0=Sun, 20 Dec 2026 23:30:00 +0000 / 0.1.0=Tue, 1 Dec 2026 09:05:00 +0000|0.3.0|1799470800|2027-01-09
EOF
}
