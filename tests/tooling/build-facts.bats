#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# cmake/build-facts.sh: this system's Debian release.

load assertions

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=cmake/build-facts.sh
    source cmake/build-facts.sh
    fixtures=$BATS_TEST_TMPDIR
}

@test "the release that os-release names: its version, or unstable where it has none" {
    local lines expected actual failed=0
    while read -r lines expected; do
        printf '%b\n' "$lines" >"$fixtures/os-release"
        actual=$(debian_of "$fixtures/os-release")
        [[ $actual == "$expected" ]] || {
            echo "$lines: '$actual', not '$expected'"
            failed=1
        }
    done <<'EOF'
ID=debian\nVERSION_ID="12"\nVERSION_CODENAME=bookworm   12
ID=debian\nVERSION_ID="13"                               13
ID=debian\nVERSION_CODENAME=sid                          unstable
EOF
    ((failed == 0))
}
