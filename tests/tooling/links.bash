# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests, loaded by bats: linked_programs FOLDER makes in
# FOLDER a small C++ program for each link, named for it: static-pie,
# static, static-libstdc++ and dynamic; foreign FILE copies the dynamic one
# that it made in $BATS_FILE_TMPDIR.

linked_programs() {
    printf '#include <iostream>\nint main() { std::cout << 1; }\n' >"$1/program.cpp"
    c++ -fPIE -static-pie -o "$1/static-pie" "$1/program.cpp"
    c++ -static -no-pie -o "$1/static" "$1/program.cpp"
    c++ -fPIE -pie -static-libstdc++ -static-libgcc -o "$1/static-libstdc++" "$1/program.cpp"
    c++ -fPIE -pie -o "$1/dynamic" "$1/program.cpp"
}

# foreign FILE: a copy of the dynamic program, FILE, that says it is for
# SPARC, a machine that no gate runs on: e_machine, at byte 18, in the
# program's own byte order.
foreign() {
    cp "$BATS_FILE_TMPDIR/dynamic" "$1"
    printf '\x02\x00' | dd of="$1" bs=1 seek=18 conv=notrunc status=none
}
