# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What the release is: the Debian release that it is made on, its rows of
# .ci/architectures, the libraries that its programs hold, the files of
# each archive and of the source archive, those that SHA256SUMS covers, and
# what making it takes on this machine; read by .ci/dist, which makes it,
# by release.sh, which checks it, and by the packages that a gate needs.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
# shellcheck source=.ci/architectures.sh
source .ci/architectures.sh

# The Debian release that the release is made on, whose archives README's
# table of archives lists.
# shellcheck disable=SC2034 # read by the dist gate and its tests
release_debian=13

# The libraries that every release's program holds, a line each:
# "TITLE:LICENSE:FILE:SOURCE:TEXT": its name, its license's SPDX expression,
# the archive of it that the link reads, the name of its Debian source
# package and the file of /usr/share/common-licenses that holds its
# license's text. Each program's archive carries TEXT and SOURCE.copyright,
# the copyright file of the Debian package that the link took it from,
# beside its NOTICES; gcc's holds the GCC Runtime Library Exception.
release_libraries() {
    cat <<'EOF'
The GNU C library:LGPL-2.1-or-later:libc.a:glibc:LGPL-2.1
libstdc++, the GNU C++ library:GPL-3.0-or-later WITH GCC-exception-3.1:libstdc++.a:gcc:GPL-3
libgcc, GCC's low-level run-time library:GPL-3.0-or-later WITH GCC-exception-3.1:libgcc.a:gcc:GPL-3
EOF
}

# The files of the archive of the architecture ARCH for VERSION, as
# "MODE NAME" lines, the folders with them, in the order that tar's
# --sort=name gives.
release_layout() {
    local top=vortik-$1-$2 folder file
    for folder in "" bin share share/doc share/doc/vortik share/man share/man/man1; do
        echo "drwxr-xr-x $top/${folder:+$folder/}"
    done
    echo "-rwxr-xr-x $top/bin/vortik"
    for file in $(release_libraries | awk -F : '{ print $5; print $4 ".copyright" }') LICENSE NOTICES README.md vortik.cdx.json; do
        echo "share/doc/vortik/$file"
    done | LC_ALL=C sort -u | while read -r file; do
        echo "-rw-r--r-- $top/$file"
    done
    echo "-rw-r--r-- $top/share/man/man1/vortik.1"
}

# The files that git archive packs of the checkout's commit HEAD under the
# folder vortik-VERSION/, as "MODE NAME" lines with the release's fixed
# modes: 0755 for folders and executables, 0644 for every other file.
source_layout() {
    git archive --prefix="vortik-$1/" HEAD | tar --full-time -tvf - | awk '{
        name = $0
        for (i = 1; i <= 5; ++i) sub(/^[^ ]+ +/, "", name)
        mode = substr($1, 1, 1) == "d" ? "drwxr-xr-x" : substr($1, 4, 1) == "x" ? "-rwxr-xr-x" : "-rw-r--r--"
        print mode, name
    }'
}

# release_files FOLDER: the files of the release in FOLDER that its
# SHA256SUMS covers, a path a line below FOLDER, in the C locale's order:
# every file but SHA256SUMS itself, the sources/ folder's with them.
release_files() {
    (cd "$1" && find . -type f ! -path ./SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
}

# The folder in which the dist gate's second run keeps reprotest's logs and
# stores, with diffoscope's reports.
# shellcheck disable=SC2034 # read by the dist gate and .ci/release-root
second_run_logs=build/dist-reprotest

# The Debian packages that making the release on this machine takes beyond
# a gate's own line, one a line. On the Debian release that it is made on
# (release_debian): each offering row's cross compiler but this machine's;
# reprotest, which makes the second run, with what it varies the build by
# (disorderfs, fuse3, faketime, sudo, locales-all) and diffoscope, which
# says how two releases differ; and python3-cyclonedx-lib, which validates
# each bill of materials. On another, mmdebstrap, which makes the root of
# that release that the dist gate runs in.
release_tools() {
    local name offered
    if [[ $(this_debian) != "$release_debian" ]]; then
        echo mmdebstrap
        return
    fi
    # shellcheck disable=SC2119 # no ARCH: every row that offers an archive
    offered=$(dist_architectures 2>/dev/null) || { dist_architectures >/dev/null; return 1; }
    for name in $offered; do
        [[ $name == "$(dpkg --print-architecture)" ]] && continue
        row_tool "$name" compiler-package || return
    done
    printf '%s\n' reprotest diffoscope-minimal disorderfs fuse3 faketime sudo locales-all python3-cyclonedx-lib \
        python3-jsonschema
}

# dist_architectures [ARCH...]: the rows whose archives .ci/dist makes on
# this machine's release, one a line: the ARCHs named, or with none every
# row whose archive column is not "-", each row left out named on standard
# error with its reason. Fails, naming it, on an ARCH without a row or
# without an archive, and where no row is left.
# shellcheck disable=SC2120 # called with no ARCH too
dist_architectures() {
    local name names=() reason
    if (($# == 0)); then
        for name in $(architecture_names); do
            if [[ $(row_field "$name" archive) == - ]]; then
                reason=$(row_field "$name" reason)
                echo "$name: no archive on Debian $(row_field "$name" column): ${reason:-the row gives no reason}" >&2
            else
                names+=("$name")
            fi
        done
        ((${#names[@]} > 0)) || fail "$architectures_table: no row offers an archive on Debian $(this_debian)"
    fi
    for name in "$@"; do
        grep -qxF -- "$name" <<<"$(architecture_names)" || fail "no architecture $name: $architectures_table has no row $name"
        if [[ $(row_field "$name" archive) == - ]]; then
            reason=$(row_field "$name" reason)
            fail "$name: no archive on Debian $(row_field "$name" column): ${reason:-the row gives no reason}"
        fi
        names+=("$name")
    done
    printf '%s\n' "${names[@]}"
}

# The one row whose program may have a LOAD segment both writable and
# executable; its row in .ci/architectures says why.
# shellcheck disable=SC2034 # read by release.sh's check_segments and its tests
writable_executable_row=sparc64

# dsc_name SOURCE VERSION: the name of the .dsc file of Debian's source
# package SOURCE at VERSION, whose epoch it leaves out.
dsc_name() {
    echo "${1}_${2#*:}.dsc"
}

# dsc_files DSC: the files that the .dsc file DSC names, as "SHA256 SIZE
# NAME" lines of its Checksums-Sha256 field.
dsc_files() {
    awk '/^Checksums-Sha256:/ { inside = 1; next } inside && /^ / { print $1, $2, $3; next } { inside = 0 }' "$1"
}

# dsc_field DSC FIELD: the value of the field FIELD, such as Source or
# Version, of the .dsc file DSC.
dsc_field() {
    sed -n "s/^$2: //p" "$1" | head -n 1
}

# offered_sources NOTICES: the source packages that NOTICES says the
# release holds in its folder sources/, as "SOURCE VERSION" lines.
offered_sources() {
    sed -nE 's/^  source: ([^ ]+) ([^ ]+): sources\/.*/\1 \2/p' "$1" | sed 's/:$//'
}

# documented_sources CODENAME: the deb lines of the Debian release
# CODENAME, such as trixie, and of its -updates and -security suites, at
# the addresses that Debian documents: the only addresses that NOTICES
# gives, since its relink has a user type them.
documented_sources() {
    printf 'deb http://deb.debian.org/debian %s main\n' "$1" "$1-updates"
    echo "deb http://security.debian.org/debian-security $1-security main"
}

# relink_block NOTICES [-v]: the shell block that NOTICES gives to relink
# the program in a clean root, its lines from the first, which writes apt's
# sources, to the blank line; with -v, NOTICES' other lines.
relink_block() {
    awk -v outside="${2:+1}" '/^  echo .deb / && !done { inside = 1 }
        inside && /^$/ { inside = 0; done = 1 } inside == !outside' "$1"
}
