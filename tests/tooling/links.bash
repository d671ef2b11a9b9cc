# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests, loaded by bats: linked_programs FOLDER makes in
# FOLDER a small C++ program for each link, named for it: static-pie,
# static, static-libstdc++ and dynamic.

linked_programs() {
    printf '#include <iostream>\nint main() { std::cout << 1; }\n' >"$1/program.cpp"
    c++ -fPIE -static-pie -o "$1/static-pie" "$1/program.cpp"
    c++ -static -no-pie -o "$1/static" "$1/program.cpp"
    c++ -fPIE -pie -static-libstdc++ -static-libgcc -o "$1/static-libstdc++" "$1/program.cpp"
    c++ -fPIE -pie -o "$1/dynamic" "$1/program.cpp"
}
