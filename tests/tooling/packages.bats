#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/packages.sh: what the words of a gate's packages line stand for, the
# packages that debian/control marks <!nocheck>, the packages that a gate
# needs, and those of them that this machine lacks, as dpkg's status says.

load assertions
load gates
load architectures

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    # shellcheck source=.ci/packages.sh
    source .ci/packages.sh
    fixtures=$BATS_TEST_TMPDIR
    gates=$fixtures/gates
    mkdir -p "$gates"
    architectures_fixture
}

@test "the packages: @build and @tests expanded, a row's cross compiler added, none for a file that declares none" {
    gate plain "by default" "@build @tests extra"
    gate cross "by default" "qemu-user @cross-compiler"
    gate bare "by default"
    run gate_packages plain
    assert_success
    assert_output "$(tr ' ' '\n' <<<"$build_packages"; nocheck_packages debian/control; echo extra)"
    run gate_packages armhf
    assert_output "qemu-user
g++-arm-linux-gnueabihf"
    run gate_packages bare
    assert_success
    refute_output
}

@test "@shell-tests gives the package of each command that a test in shell skips without" {
    local needed
    needed=$(sed -n 's/^ *needs \(.*\)$/\1/p' tests/tooling/*.bats | tr ' ' '\n' |
        while read -r command; do command_package "$command" || echo "$command, of no known package"; done | sort -u)
    [ -n "$needed" ]
    [ -z "$(comm -23 <(echo "$needed") <(package_words @shell-tests | sort))" ] || {
        echo "@shell-tests lacks: $(comm -23 <(echo "$needed") <(package_words @shell-tests | sort) | paste -sd ' ')"
        return 1
    }
}

@test "@tests: the packages that debian/control marks <!nocheck>, with or without a version; a control that marks none fails, naming it" {
    run nocheck_packages debian/control
    assert_success
    assert_line libgtest-dev
    printf 'Build-Depends: debhelper-compat (= 13),\n cmake (>= 3.25),\n libgtest-dev <!nocheck>,\n strace (>= 6) <!nocheck>,\n' \
        >"$fixtures/control"
    run nocheck_packages "$fixtures/control"
    assert_output "libgtest-dev
strace"
    printf 'Build-Depends: debhelper-compat (= 13),\n cmake (>= 3.25),\n' >"$fixtures/control"
    run nocheck_packages "$fixtures/control"
    assert_failure
    assert_output "$fixtures/control marks no build dependency <!nocheck>"
}

@test "no gate types the build's tools by hand: @build or @build-tools stand for them" {
    local file word typed=()
    for file in .ci/gates/*; do
        for word in $(gate_field "$file" packages); do
            [[ " $build_packages " == *" $word "* ]] && typed+=("${file##*/}: $word")
        done
    done
    [ "${#typed[@]}" -eq 0 ] || {
        printf '%s\n' "${typed[@]}"
        return 1
    }
    assert_equal "$(package_words @build)" "$(package_words g++ @build-tools)"
}

@test "the README's install line installs the packages of the test gate, which runs the README's test command, but @shell-tests" {
    local line readme expected
    # shellcheck disable=SC2016 # sed's own $
    line=$(sed -n '/^```sh$/,/^```$/p' README.md | grep -o 'apt-get install [^&]*' | head -n 1)
    [ -n "$line" ] || {
        echo "README.md has no apt-get install line in an sh block"
        return 1
    }
    readme=$(tr ' ' '\n' <<<"${line#apt-get install }" | grep -v -e '^-' -e '^$' | sort)
    # shellcheck disable=SC2046 # the packages line's words
    expected=$(package_words $(gate_field .ci/gates/test packages) | grep -vxF -f <(package_words @shell-tests) | sort)
    [ "$readme" = "$expected" ] || {
        echo "README.md's install line lacks: $(comm -13 <(echo "$readme") <(echo "$expected") | paste -sd ' ')"
        echo "and has more: $(comm -23 <(echo "$readme") <(echo "$expected") | paste -sd ' ')"
        return 1
    }
}

@test "missing packages: only those not installed, each once" {
    gate one "by default" "bash definitely-not-a-package-here"
    gate two "by default" "definitely-not-a-package-here"
    # shellcheck disable=SC2046 # one package a word
    run missing_of $(gates_packages one two)
    assert_success
    assert_output definitely-not-a-package-here
}

@test "missing packages: installed only where a line of dpkg's status says so exactly" {
    declare -A statuses=() expected=()
    local package status verdict
    while IFS='|' read -r package status verdict; do
        statuses[$package]=$status
        [[ $verdict == installed ]] || expected[$package]=1
    done <<'EOF'
plain|install ok installed|installed
held|hold ok installed|installed
two-architectures|deinstall ok config-files\ninstall ok installed|installed
removed|deinstall ok config-files|missing
to-be-removed|deinstall ok installed|missing
to-be-purged|purge ok installed|missing
purged|unknown ok not-installed|missing
half|install ok half-installed|missing
unpacked|install ok unpacked|missing
broken|install reinstreq installed|missing
never-known||missing
EOF
    # shellcheck disable=SC2317 # called by missing_of
    package_status() {
        [[ -z ${statuses[$1]} ]] || printf '%b\n' "${statuses[$1]}"
    }
    gate all "by default" "${!statuses[*]}"
    # shellcheck disable=SC2046 # one package a word
    run missing_of $(gates_packages all)
    assert_success
    assert_output "$(printf '%s\n' "${!expected[@]}" | sort)"
}

@test "the target libraries: installed; where apt cannot fetch one, named and left; any other failure retried once, then failing" {
    # armhf, a release architecture of the fixture, with apt-get failing
    # the first FAILURES times; fetch_error says why a package cannot be
    # fetched, if it cannot.
    # shellcheck disable=SC2032 # a stand-in for the library's own calls
    dpkg() { [[ $1 == --print-foreign-architectures ]] && echo armhf || command dpkg "$@"; }
    target_packages() { echo "libc6-dev:$1 libgcc-14-dev:$1"; }
    apt-get() {
        local count
        count=$(($(cat "$fixtures/tries" 2>/dev/null || echo 0) + 1))
        echo "$count" >"$fixtures/tries"
        ((count > failures)) || {
            echo "E: Failed to fetch http://deb.example/pool/x.deb  Connection reset [IP: 192.0.2.1 80]"
            return 100
        }
    }
    local failures
    for case in "0|0|armhf: installed libc6-dev:armhf libgcc-14-dev:armhf" \
        "1|0|armhf: installed libc6-dev:armhf libgcc-14-dev:armhf" \
        "2|1|dist: armhf: apt-get install libc6-dev:armhf libgcc-14-dev:armhf failed twice, though apt can fetch each: Failed to fetch http://deb.example/pool/x.deb  Connection reset" \
        "9|0|armhf: apt cannot fetch libgcc-14-dev:armhf: 404  Not Found; so it links the cross toolchain's copies"; do
        IFS='|' read -r failures expected_status expected <<<"$case"
        rm -f "$fixtures/tries"
        if [[ $expected == *404* ]]; then
            fetch_error() { [[ $1 != libgcc* ]] || echo "404  Not Found"; }
        else
            fetch_error() { :; }
        fi
        fail_prefix="dist: " run install_target_libraries "$host" armhf sh4
        assert_equal "$status" "$expected_status" && assert_line --index -1 "$expected" || {
            echo "the case: $case"
            false
        }
    done
}
