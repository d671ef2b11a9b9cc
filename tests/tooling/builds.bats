#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/builds.sh: what a build made and how it was compiled: its compiler
# and compile options, the sources that clang-tidy checks, an install, the
# link that memcheck needs, the sanitizers' libraries, the presets and a
# stripped program.

load assertions
load links

setup_file() {
    linked_programs "$BATS_FILE_TMPDIR"
}

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/builds.sh
    source .ci/builds.sh
    fixtures=$BATS_TEST_TMPDIR
}

@test "memcheck's program must be dynamic, which valgrind can check" {
    local link
    for link in static-pie static static-libstdc++; do
        fail_prefix="memcheck: " run check_memcheck_link "$BATS_FILE_TMPDIR/$link"
        assert_failure
        assert_output "memcheck: $BATS_FILE_TMPDIR/$link is linked $link; valgrind checks a dynamic program"
    done
    run check_memcheck_link "$BATS_FILE_TMPDIR/dynamic"
    assert_success
}

@test "the sanitize gate's check refuses a program without the sanitizers' libraries" {
    run needs_library "$BATS_FILE_TMPDIR/dynamic" libasan.so
    assert_failure
    run needs_library "$BATS_FILE_TMPDIR/dynamic" libstdc++.so
    assert_success
}

@test "the compiler and compile options that the test, clang and link gates check" {
    mkdir -p "$fixtures/build/CMakeFiles/3.25.1"
    printf 'set(CMAKE_CXX_COMPILER_ID "Clang")\nset(CMAKE_CXX_COMPILER_VERSION "14.0.6")\n' \
        >"$fixtures/build/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
    # shellcheck disable=SC2016 # ninja's variables, for ninja to expand
    printf '%s\n' 'rule CXX_COMPILER' '  command = c++ $FLAGS -o $out -c $in' \
        'build main.o: CXX_COMPILER main.cpp' '  FLAGS = -O3 -DNDEBUG -Werror=vla -Wall' \
        >"$fixtures/build/build.ninja"
    run check_compiler clang "$fixtures/build" Clang
    assert_success
    run check_compiler test "$fixtures/build" GNU
    assert_failure
    assert_output "test: $fixtures/build was compiled by Clang-14.0.6, not GNU"
    run check_compile_option link "$fixtures/build" -O3
    assert_success
    run check_compile_option test "$fixtures/build" -Werror
    assert_failure
    assert_output "test: $fixtures/build compiles without -Werror"
}

@test "the tidy gate's check: the sources whose compile command runs clang-tidy, not those of another" {
    mkdir -p "$fixtures/build"
    # As CMake 3.25 writes it, clang-tidy in the rule; newer CMake puts it in
    # a variable of the build statement, which ninja expands alike.
    cat >"$fixtures/build/build.ninja" <<'EOF'
rule CXX_TIDIED
  command = /usr/bin/cmake -E __run_co_compile --tidy="clang-tidy;--extra-arg-before=--driver-mode=g++" --source=$in -- /usr/bin/clang++ -o $out -c $in
rule CXX
  command = $CODE_CHECK/usr/bin/clang++ -o $out -c $in
build CMakeFiles/vortik.dir/main.cpp.o: CXX_TIDIED /src/main.cpp
build tests/child.cpp.o: CXX /src/tests/child.cpp
build other.o: CXX /src/other.cpp
  CODE_CHECK = /usr/bin/cmake -E __run_co_compile --tidy="clang-tidy" --source=/src/other.cpp --$ 
EOF
    run tidied_sources "$fixtures/build"
    assert_success
    assert_output "/src/main.cpp
/src/other.cpp"
    sed -i 's|main.cpp.o: CXX_TIDIED /src/main.cpp|main.cpp.o: CXX /src/main.cpp|' "$fixtures/build/build.ninja"
    run tidied_sources "$fixtures/build"
    assert_output /src/other.cpp
    rm "$fixtures/build/build.ninja"
    run tidied_sources "$fixtures/build"
    assert_failure
}

@test "the install gate's check: the program and its man page under the prefix" {
    mkdir -p "$fixtures/prefix/bin" "$fixtures/prefix/share/man/man1"
    echo program >"$fixtures/prefix/bin/vortik"
    chmod 755 "$fixtures/prefix/bin/vortik"
    fail_prefix="install: " run check_installed "$fixtures/prefix"
    assert_failure
    assert_output "install: the install under $fixtures/prefix holds no share/man/man1/vortik.1"
    echo '.TH VORTIK 1' >"$fixtures/prefix/share/man/man1/vortik.1"
    run check_installed "$fixtures/prefix"
    assert_success
}

@test "the install gate's check on near misses: a folder, a file that cannot run or is empty, the wrong section" {
    local edit expected prefix=$fixtures/prefix failed=0
    while IFS='|' read -r edit expected; do
        rm -rf "$prefix"
        mkdir -p "$prefix/bin" "$prefix/share/man/man1"
        echo program >"$prefix/bin/vortik"
        chmod 755 "$prefix/bin/vortik"
        echo '.TH VORTIK 1' >"$prefix/share/man/man1/vortik.1"
        (cd "$prefix" && eval "$edit")
        fail_prefix="install: " run check_installed "$prefix"
        assert_output -- "${expected//PREFIX/$prefix}" || {
            echo "after '$edit'"
            failed=1
        }
    done <<'EOF'
true|
rm bin/vortik && mkdir bin/vortik|install: the install under PREFIX holds no bin/vortik
chmod 644 bin/vortik|install: PREFIX/bin/vortik is not executable
: >bin/vortik|install: PREFIX/bin/vortik is empty
: >share/man/man1/vortik.1|install: PREFIX/share/man/man1/vortik.1 is empty
mkdir share/man/man8 && mv share/man/man1/vortik.1 share/man/man8/|install: the install under PREFIX holds no share/man/man1/vortik.1
mv share/man/man1/vortik.1 share/man/man1/vortik.8|install: the install under PREFIX holds no share/man/man1/vortik.1
EOF
    ((failed == 0))
}

@test "every configuration but cross, which is given its folder, has a build preset of its name" {
    local configure build
    configure=$(cmake --list-presets=configure | sed -n 's/^  "\([^"]*\)".*/\1/p' | grep -vx cross | sort)
    build=$(cmake --list-presets=build | sed -n 's/^  "\([^"]*\)".*/\1/p' | sort)
    [ -n "$configure" ]
    assert_equal "$configure" "$build"
}

@test "a stripped program passes, one with its symbol table or no ELF file at all fails, naming it" {
    printf 'int main() { return 0; }\n' >"$fixtures/program.c"
    cc -o "$fixtures/program" "$fixtures/program.c"
    run check_stripped release "$fixtures/program"
    assert_failure
    assert_output "release: $fixtures/program keeps its symbol table (.symtab): it was not stripped"
    strip "$fixtures/program"
    run check_stripped release "$fixtures/program"
    assert_success
    run check_stripped release "$fixtures/program.c"
    assert_failure
    assert_line --index -1 "release: readelf cannot read $fixtures/program.c"
}
