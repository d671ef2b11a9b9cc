#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# The clean roots of the Debian gates and of the dist gate elsewhere than
# on the release's Debian, and what their scripts check before any work.
# shellcheck disable=SC2030,SC2031 # bats runs each test in a process of its own

bats_require_minimum_version 1.5.0

load assertions

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
}

@test "a Debian gate's script run without root fails at once, saying that it needs root" {
    local copy as_user=() script prefix
    # A copy of what the release scripts read first, in a folder that any
    # user can read; as root, run as nobody.
    copy=$(mktemp -d "${TMPDIR:-/tmp}/vortik-root-check.XXXXXX")
    mkdir "$copy/.ci" "$copy/cmake"
    cp .ci/debian-release .ci/release-root .ci/host-root .ci/architectures .ci/*.sh "$copy/.ci/"
    cp cmake/build-facts.sh cmake/helpers.sh "$copy/cmake/"
    chmod -R a+rX "$copy"
    ((EUID != 0)) || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # the script and its arguments; the prefix of its line
    while IFS=';' read -r script prefix; do
        # shellcheck disable=SC2086 # the script's words
        run "${as_user[@]}" $copy/.ci/$script
        echo "$script"
        assert_failure 1 && assert_output "$prefix: needs root, to make the clean roots and run them; run it as root" || {
            rm -rf "$copy"
            return 1
        }
    done <<'EOF2'
debian-release 12;debian-release
release-root;dist
host-root 13;host-root
EOF2
    rm -rf "$copy"
}

@test "a run removes the roots' folders that a killed run left, and never one whose run still holds its lock" {
    local held left holder
    # shellcheck source=.ci/roots.sh
    source .ci/roots.sh
    temporary=$BATS_TEST_TMPDIR
    held=$temporary/vortik-release-12.AAAAAA left=$temporary/vortik-release-dist.BBBBBB
    mkdir "$held" "$left"
    touch "$held/lock" "$left/lock"
    # Another run, which holds its folder's lock while it lives: no job of
    # this shell's, whose jobs a run ends as it ends.
    holder=$( (exec 9>"$held/lock" && flock 9 && exec sleep 60) >/dev/null 2>&1 3>&- & echo $!)
    while flock --nonblock "$held/lock" true; do sleep 0.1; done
    run roots_folder 13
    kill "$holder"
    assert_success
    assert_output "removing $left, which a killed run left"
    [ -d "$held" ]
    [ ! -e "$left" ]
}
