#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# cmake/startup-order on a small static-pie C++ program: the order written
# anew holds what a run executes and nothing of an earlier order; with
# --add, the earlier names stay; a program with a program interpreter is
# refused.

load assertions

setup_file() {
    local folder=$BATS_FILE_TMPDIR
    printf '#include <iostream>\nint main() { std::cout << "runs\\n"; }\n' >"$folder/program.cpp"
    c++ -O2 -fPIE -static-pie -o "$folder/static-pie" "$folder/program.cpp"
    c++ -O2 -fPIE -pie -o "$folder/dynamic" "$folder/program.cpp"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    order=$BATS_TEST_TMPDIR/order
    printf '# an earlier order\nearlier_function\n' >"$order"
}

# The names of ORDER, without its comments.
names() {
    grep -v '^#' "$1"
}

@test "written anew: the start-up and main, sorted once each, under the header, and nothing earlier" {
    run bash cmake/startup-order "$BATS_FILE_TMPDIR/static-pie" "$order"
    assert_success
    assert_output --regexp "^startup-order: .* functions in $order\$"
    assert_equal "$(head -n 1 "$order")" "# SPDX-License-Identifier: MIT"
    run grep -x earlier_function "$order"
    assert_failure 1
    run names "$order"
    assert_line _start
    assert_line main
    assert_output "$(names "$order" | LC_ALL=C sort -u)"
}

@test "with --add, the earlier names stay beside this run's" {
    run bash cmake/startup-order --add "$BATS_FILE_TMPDIR/static-pie" "$order"
    assert_success
    run names "$order"
    assert_line earlier_function
    assert_line main
}

@test "a program with a program interpreter is refused, and the order left as it was" {
    run bash cmake/startup-order "$BATS_FILE_TMPDIR/dynamic" "$order"
    assert_failure
    assert_output --partial "has a program interpreter"
    assert_equal "$(names "$order")" earlier_function
}
