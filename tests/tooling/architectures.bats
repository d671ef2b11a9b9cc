#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/architectures.sh: each field of a row of the architectures table for
# a release, the rows found by their whole names, the table's faults, and
# the cross gates that a release runs.

load assertions
load gates
load architectures

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/architectures.sh
    source .ci/architectures.sh
    # shellcheck source=.ci/runner.sh
    source .ci/runner.sh
    # shellcheck source=.ci/packages.sh
    source .ci/packages.sh
    fixtures=$BATS_TEST_TMPDIR
    gates=$fixtures/gates
    mkdir -p "$gates"
    architectures_fixture
}

@test "the architectures: each field by its name, each release's own columns, the newest for a release without one" {
    local name field release expected failed=0
    while read -r name field release expected; do
        [[ $release == - ]] && release=''
        [[ $expected == '""' ]] && expected=''
        run row_field "$name" "$field" "$release"
        assert_success && assert_output -- "$expected" || {
            echo "row_field $name $field '$release'"
            failed=1
        }
    done <<'EOF'
armhf  name     12  armhf
armhf  triplet  12  arm-linux-gnueabihf
armhf  qemu     12  arm
armhf  status   12  release
armhf  link     12  static-libstdc++
armhf  steps    12  static-libstdc++,gc-sections
armhf  archive  12  static
armhf  column   12  12
armhf  exact    12  exact
armhf  reason   12  ""
sh4    link     12  -
sh4    archive  12  -
sh4    link     13  static-libstdc++
sh4    reason   12  Debian 12 cannot run it
EOF
    run row_field "$host" steps 13
    assert_output static-pie,gc-sections,lld
    run row_field "$host" steps ""
    assert_output static-pie,gc-sections,lld
    run row_field "$host" exact ""
    assert_output newest
    run row_field "$host" column ""
    assert_output 13
    run row_field armhf kernel 12
    assert_failure
    assert_output --regexp "no field 'kernel' in a row\$"
    run row_field armh link 12
    assert_failure
    assert_output --regexp 'no row armh$'
    gate cross "by default" "qemu-user @cross-compiler"
    run gate_packages sh4
    assert_output qemu-user
    ((failed == 0))
}

@test "a release that cannot run an architecture runs no gate for it" {
    gate cross "by default"
    run cross_gates
    assert_success
    assert_output armhf
    this_debian() { echo 13; }
    run cross_gates
    assert_output "armhf
sh4"
}

@test "a row is found by its whole name: not by the beginning of another's, nor as a pattern" {
    local name field expected failed=0
    cat >>"$architectures_table" <<'EOF'
ppc64el  powerpc64le-linux-gnu  ppc64le  release dynamic gc-sections -  release dynamic gc-sections,lld -  # little-endian
ppc64    powerpc64-linux-gnu    ppc64    port - - -  port dynamic gc-sections -  # Debian 12 cannot build ppc64
EOF
    while read -r name field expected; do
        run row_field "$name" "$field" 12
        assert_output -- "$expected" || {
            echo "row_field $name $field 12"
            failed=1
        }
    done <<EOF
ppc64    triplet  powerpc64-linux-gnu
ppc64    link     -
ppc64    reason   Debian 12 cannot build ppc64
ppc64el  triplet  powerpc64le-linux-gnu
ppc64el  reason   little-endian
ppc.*    link     $architectures_table: no row ppc.*
EOF
    ((failed == 0))
    run gate_file ppc
    assert_failure
    gate cross "by default"
    run cross_gates
    assert_output "armhf
ppc64el"
}

@test "a row of the wrong shape fails every lookup, naming the row" {
    sed -i 's/static-libstdc++,gc-sections  static  release/static-libstdc++, gc-sections  static  release/' "$architectures_table"
    run row_field "$host" link 12
    assert_failure
    assert_output --regexp "the row 'armhf .*' has 12 columns, not 11\$"
    run cross_gates
    assert_failure
}

@test "a table without its releases line fails" {
    sed -i '/^# releases:/d' "$architectures_table"
    run row_field armhf link 12
    assert_failure
    assert_output --regexp "no line '# releases: N\.\.\.'\$"
}

@test "each release of the table, and unstable, has its name in the archive; another fails, naming it" {
    local release releases
    read -ra releases <<<"$(sed -n 's/^# releases: *//p' .ci/architectures)"
    [ "${#releases[@]}" -gt 0 ]
    for release in "${releases[@]}" unstable; do
        run debian_codename "$release"
        assert_success && assert_output --regexp '^[a-z]+$' || {
            echo "the release: $release"
            return 1
        }
    done
    assert_equal "$(debian_codename 12)" bookworm
    assert_equal "$(debian_codename unstable)" sid
    run debian_codename bookworm
    assert_failure
    assert_output "no Debian release 'bookworm': 12, 13 or unstable"
}
