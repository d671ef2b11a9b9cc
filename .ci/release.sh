# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# How a release is checked: the dist gate's verdicts on the release that
# .ci/dist makes (what it is: release-facts.sh): an archive's files and
# modes, a program that runs alone and on its oldest processor, its link,
# segments and symbols, the suite's runs on every program, the sums,
# reprotest's second run, NOTICES and the bill of materials, the libraries'
# texts and sources, README's table of archives and its links.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh
# shellcheck source=.ci/release-facts.sh
source .ci/release-facts.sh
# shellcheck source=.ci/links.sh
source .ci/links.sh
# shellcheck source=.ci/suite.sh
source .ci/suite.sh
# shellcheck source=.ci/floors.sh
source .ci/floors.sh

# check_packed ARCHIVE EPOCH LAYOUT: fails, naming the first fault in one
# line, unless the xz tar archive ARCHIVE holds exactly the entries of the
# file LAYOUT ("MODE NAME" lines, read once: it may be a pipe), each with
# that mode, owned 0/0 and dated EPOCH, in seconds.
check_packed() {
    local archive=$1 layout listing dated names name mode owner date time wanted
    layout=$(cat "$3")
    dated=$(TZ=UTC0 date -d "@$2" '+%F %T')
    listing=$(TZ=UTC0 tar --numeric-owner --full-time -tvJf "$archive") ||
        fail "$archive: not an xz tar archive that tar can read"
    [[ -n $listing ]] || fail "$archive: holds nothing"
    # A link's name is followed by " -> " and its target.
    listing=$(sed -E 's/^(l.*) -> .*$/\1/' <<<"$listing")
    names=$(while read -r _ _ _ _ _ name; do echo "$name"; done <<<"$listing")
    while read -r mode owner _ date time name; do
        wanted=$(awk -v name="$name" '{ mode = $1; sub(/^[^ ]* /, "") } $0 == name { print mode }' <<<"$layout")
        [[ -n $wanted ]] || fail "$archive: holds $name, which it must not"
        [[ $mode == "$wanted" ]] || fail "$archive: $name has the mode $mode, not $wanted"
        [[ $owner == 0/0 ]] || fail "$archive: $name is owned by $owner, not 0/0"
        [[ "$date $time" == "$dated" ]] || fail "$archive: $name is dated $date $time, not $dated"
    done <<<"$listing"
    while read -r _ name; do
        grep -qxF -- "$name" <<<"$names" || fail "$archive: lacks $name"
    done <<<"$layout"
}

# check_runs_alone WHAT PROGRAM REPORT [LAUNCHER...]: fails, naming WHAT and
# the first fault, unless PROGRAM, in a root that holds nothing but itself,
# exits 0 and writes the bytes of the file REPORT and nothing to standard
# error. Without LAUNCHER it runs directly in such a root (bwrap's); with
# it, a qemu-user, it runs under LAUNCHER given an empty folder as its
# sysroot, in a root that holds no more than the emulator and the libraries
# that the emulator itself loads: a path that the sysroot lacks, qemu-user
# looks for in the root. Its line names the GLIBC_TUNABLES it ran with.
check_runs_alone() {
    local what=$1 program=$2 report=$3 folder status=0 how emulator=() libraries=()
    shift 3
    folder=$(mktemp -d)
    mkdir -p "$folder/root/sysroot"
    cp "$program" "$folder/root/vortik"
    how="alone in a root"
    if (($# > 0)); then
        how="under $* with an empty sysroot"
        emulator=("$(command -v "$1")" "${@:2}" -L /sysroot)
        mapfile -t libraries < <(ldd "${emulator[0]}" | grep -o '/[^ ]*')
        cp --parents -L "${emulator[0]}" "${libraries[@]}" "$folder/root"
    fi
    [[ -z ${GLIBC_TUNABLES:-} ]] || how+=", with a GLIBC_TUNABLES of ${#GLIBC_TUNABLES} characters"
    bwrap --bind "$folder/root" / --proc /proc --dev /dev "${emulator[@]}" /vortik \
        >"$folder/out" 2>"$folder/err" || status=$?
    local written errors same=yes
    written=$(wc -c <"$folder/out")
    errors=$(head -n 1 "$folder/err")
    cmp -s "$folder/out" "$report" || same=no
    rm -rf "$folder"
    ((status == 0)) || fail "$what: $program $how exited $status${errors:+: $errors}"
    [[ -z $errors ]] || fail "$what: $program $how wrote to standard error: $errors"
    [[ $same == yes ]] ||
        fail "$what: $program $how wrote $written bytes that are not the report's $(wc -c <"$report")"
}

# check_release_link WHAT PROGRAM LINK: fails, naming WHAT, unless PROGRAM
# needs no shared library and is linked LINK, static-pie or static.
check_release_link() {
    local library
    library=$(needed_libraries "$2" | head -n 1)
    [[ -z $library ]] || fail "$1: $2 needs the shared library $library"
    check_link "$1" "$2" "$3"
}

# check_sums FOLDER: fails, naming the cause, unless FOLDER's SHA256SUMS
# holds the sum of each file of the release (release_files), each once and
# nothing else, in sha256sum's own lines, in their order, sha256sum -c
# passes on it and fails on each file of a copy of FOLDER in which one byte
# of every file is changed.
check_sums() {
    local folder=$1 files listed copy file failed
    [[ -f $folder/SHA256SUMS ]] || fail "$folder holds no SHA256SUMS"
    files=$(release_files "$folder")
    grep -q '^[^/]*\.tar\.xz$' <<<"$files" || fail "$folder holds no archive *.tar.xz"
    listed=$(sed -E 's/^[0-9a-f]{64}  //' "$folder/SHA256SUMS")
    file=$(LC_ALL=C sort <<<"$listed" | uniq -d | head -n 1)
    [[ -z $file ]] || fail "$folder/SHA256SUMS lists $file more than once"
    file=$(comm -23 <(LC_ALL=C sort <<<"$listed") <(echo "$files") | head -n 1)
    [[ -z $file ]] || fail "$folder/SHA256SUMS lists $file, which $folder lacks"
    file=$(comm -13 <(LC_ALL=C sort <<<"$listed") <(echo "$files") | head -n 1)
    [[ -z $file ]] || fail "$folder/SHA256SUMS lacks the file $file"
    [[ $listed == "$files" ]] || fail "$folder/SHA256SUMS is not in the C locale's order of its files' names"
    (cd "$folder" && sha256sum --quiet --strict -c SHA256SUMS >&2) ||
        fail "$folder/SHA256SUMS: sha256sum -c finds a wrong sum (above)"
    copy=$(mktemp -d)
    cp -a "$folder"/. "$copy"
    while read -r file; do
        # shellcheck disable=SC2059 # the format is the byte's octal escape
        printf "\\$(printf %03o "$(($(od -An -tu1 -j 100 -N 1 "$copy/$file") ^ 1))")" |
            dd of="$copy/$file" bs=1 seek=100 conv=notrunc status=none
    done <<<"$files"
    failed=$(cd "$copy" && { sha256sum -c SHA256SUMS 2>/dev/null || true; } | sed -n 's/: FAILED$//p')
    rm -rf "$copy"
    [[ $failed == "$files" ]] ||
        fail "$folder/SHA256SUMS: sha256sum -c still passes with a byte of a file changed: $(comm -23 <(echo "$files") <(echo "$failed") | paste -sd ' ')"
}

# check_relinked WHAT NOTICES SOURCE PROGRAM LOG: fails, naming WHAT, unless
# the build of NOTICES' relink block (its cmake lines), run in the folder
# SOURCE with its output in LOG, ends having made a program where it says,
# WHAT/bin/vortik, that is PROGRAM byte for byte.
check_relinked() {
    local what=$1 notices=$2 source=$3 program=$4 log=$5 command
    command=$(relink_block "$notices" | sed -n 's/^ *\(cmake .*\)$/\1/p' | sed '$ s/ &&$//')
    [[ -n $command ]] || fail "$what: $notices gives no command to relink the program"
    (cd "$source" && bash -euo pipefail -c "$command") >"$log" 2>&1 || {
        tail -n 20 "$log" >&2
        fail "$what: the command of $notices to relink the program failed in $source (above; its log: $log)"
    }
    [[ -f $source/$what/bin/vortik ]] ||
        fail "$what: the command of $notices made no $source/$what/bin/vortik"
    cmp -s "$source/$what/bin/vortik" "$program" ||
        fail "$what: the command of $notices relinks another program than $program"
}

# check_suite_runs FOLDER COUNT PROGRAM...: fails, naming the first
# program, unless some ctest JUnit report in FOLDER (*.xml) records all
# COUNT tests of the suite, run or skipped by the test itself, none
# failing, on each PROGRAM, alone or under a launcher, whose root (qemu's
# -L) must be an empty folder; says how many runs tested how many programs.
check_suite_runs() {
    local folder=$1 count=$2 program report runs=0 whole root
    shift 2
    (($# > 0)) || fail "no program whose suite's runs $folder could show"
    for report in "$folder"/*.xml; do
        [[ -f $report ]] && runs=$((runs + 1))
    done
    for program in "$@"; do
        whole=''
        for report in "$folder"/*.xml; do
            [[ -f $report ]] || continue
            [[ $(tested "$report") =~ ^"$program"( under .*)?$ ]] || continue
            root=$(tested "$report" | sed -n 's/.* under [^ ]* -L \([^ ]*\)$/\1/p')
            [[ -z $root || -z $(find "$root" -mindepth 1 -print -quit 2>/dev/null) && -d $root ]] ||
                fail "$report: the suite ran $program with the root $root, which is not an empty folder"
            [[ $(tests_reported "$report") == "$count" && $(tests_failed "$report") == 0 ]] && whole=yes
        done
        [[ -n $whole ]] || fail "no suite run gave all $count of its tests to $program, none failing"
    done
    echo "$runs suite runs gave all $count of their tests to the $# programs, none failing"
}

# readable_clone FOLDER: a clone of the checkout's HEAD in FOLDER, whose
# files every user can read, under any umask of the caller's: the second
# run's builds, as another user, read it.
readable_clone() {
    (umask 022 && git clone --quiet . "$1")
}

# check_varied LOG VARIATION...: fails, naming the first, unless reprotest's
# log LOG says that its experiment build varied each VARIATION, and that it
# ignored none that it was asked to vary.
check_varied() {
    local log=$1 varied variation ignored
    shift
    (($# > 0)) || fail "no variation that $log could show"
    varied=$(sed -n 's/^INFO:reprotest:build "experiment-1": //p' "$log" | tr , '\n' | sed -n 's/^ *vary //p')
    [[ -n $varied ]] || fail "$log: reprotest names no variation of its experiment build"
    ignored=$(grep -m 1 -o 'IGNORING [a-z_]* variation' "$log") || true
    [[ -z $ignored ]] || fail "$log: reprotest says: $ignored"
    for variation in "$@"; do
        grep -qxF -- "$variation" <<<"$varied" || fail "$log: reprotest did not vary $variation"
    done
}

# check_reprotest LOG STATUS REPORT VARIATION...: fails, naming the cause,
# unless reprotest, whose output is LOG, exited STATUS 0, saying that the
# release it made agrees with its control, having varied each VARIATION
# (check_varied). Where it found them to differ, diffoscope's report is
# REPORT: its first lines below the release's folder go to standard error,
# and the line names the first three of the release's files that differ;
# where the build failed, its last lines before reprotest's traceback do.
check_reprotest() {
    local log=$1 status=$2 report=$3 differ
    shift 3
    if ((status == 1)) && [[ -s $report ]]; then
        diffoscope_lines "$report" | head -n 3 | cut -c 1-200 >&2
        differ=$(differing_files "$report")
        [[ -z $differ ]] || differ=" in $(head -n 3 <<<"$differ" | paste -sd ' ')$(
            (($(wc -l <<<"$differ") <= 3)) || echo " and $(($(wc -l <<<"$differ") - 3)) more")"
        fail "reprotest's release differs from its control$differ (diffoscope's report, which begins above: $report)"
    fi
    if ((status != 0)); then
        sed '/^Traceback /,$d' "$log" | grep -v -e '^INFO:' -e '^WARNING:' | tail -n 20 >&2
        fail "reprotest failed with status $status (above; its log: $log)"
    fi
    grep -qx 'Reproduction successful' "$log" || fail "$log: reprotest does not say: Reproduction successful"
    check_varied "$log" "$@"
}

# diffoscope_lines REPORT: diffoscope's text report REPORT on reprotest's
# control and experiment, which hold the release in source-root/build/dist,
# from the line below that folder's (the whole report where it has none):
# the control's header of each pair left out, the experiment's path cut to
# the one below source-root.
diffoscope_lines() {
    LC_ALL=C awk '{
        match($0, /^[│├─└ ]*/)
        rest = substr($0, RLENGTH + 1)
        if (rest ~ /^--- \//) next
        if (rest ~ /^\+\+\+ \//) sub(/\+\+\+ \/.*\/source-root\//, "+++ ")
        lines[++n] = $0
        if (!from && substr($0, RLENGTH + 1) == "+++ build/dist") from = n + 1
    } END { for (i = from ? from : 1; i <= n; ++i) print lines[i] }' "$1"
}

# differing_files REPORT: the release's files and folders that diffoscope's
# report REPORT (as diffoscope_lines reads it) finds differ, one a line, as
# their paths in the release.
differing_files() {
    diffoscope_lines "$1" | LC_ALL=C sed -n 's/^[│├─└ ]*+++ build\/dist\///p'
}

# The relative links of the Markdown file FILE, one a line: the target of
# each link that is no address (scheme:) and no anchor (#) of FILE itself,
# without its own anchor.
relative_links() {
    grep -o '\]([^)]*)' "$1" | sed 's/^](//; s/)$//; s/#.*//' | grep -v -e '^[a-z][a-z0-9+.-]*:' -e '^$' || true
}

# check_readme_links FOLDER: fails, naming the first, unless FOLDER holds a
# README.md and each of its relative links names a file or folder in FOLDER.
check_readme_links() {
    local link
    [[ -f $1/README.md ]] || fail "$1 holds no README.md"
    while read -r link; do
        [[ -z $link || -e $1/$link ]] || fail "$1/README.md links to $link, which $1 lacks"
    done < <(relative_links "$1/README.md")
}

# The rows of the table of archives in README's section Download, as
# "ARCHITECTURE KERNEL OLDEST": each row whose first cell is an architecture
# in backquotes, its last cell, the least Linux that it runs on, and the
# cell before it, the oldest processor.
readme_archives() {
    awk '/^## / { inside = $0 == "## Download" } inside && /^\| *`[a-z0-9]+`/ {
        n = split($0, cells, "|"); arch = cells[2]; kernel = cells[n - 1]; oldest = cells[n - 2]
        gsub(/[ `]/, "", arch); gsub(/ /, "", kernel); gsub(/^ +| +$/, "", oldest); print arch, kernel, oldest }' "$1"
}

# The Linux that the program PROGRAM asks for in its ELF note, such as 3.2
# for "OS: Linux, ABI: 3.2.0".
kernel_asked() {
    readelf -nW "$1" | sed -n 's/.*OS: Linux, ABI: \([0-9.]*\)$/\1/p' | sed 's/^\([0-9]*\.[0-9]*\)\.0$/\1/'
}

# check_download_table README FOLDER: fails, naming the first fault, unless
# the table of archives in README's section Download lists the architecture
# of every archive vortik-VERSION-ARCHITECTURE.tar.xz in the release folder
# FOLDER and no other, each with its oldest processor as .ci/floors words
# it and the Linux that its program's ELF note asks for, or its row of
# .ci/floors where that is later, and the section counts them: "each of
# the N processor architectures".
check_download_table() {
    local readme=$1 folder=$2 listed archive arch kernel oldest floor later asked archived=() unpacked count fault=''
    listed=$(readme_archives "$readme")
    [[ -n $listed ]] || fail "$readme: its section Download has no table of archives"
    # The programs, unpacked in a folder that goes before any verdict.
    unpacked=$(mktemp -d)
    for archive in "$folder"/vortik-*-*.tar.xz; do
        [[ -e $archive ]] || break
        arch=${archive##*/vortik-*-}
        arch=${arch%.tar.xz}
        archived+=("$arch")
        read -r _ kernel oldest < <(awk -v arch="$arch" '$1 == arch' <<<"$listed") || true
        [[ -n $kernel ]] || {
            fault="$readme: its table of archives lacks $arch, whose archive $folder holds"
            break
        }
        if ! floor=$(floor_field "$arch" words) || ! later=$(floor_field "$arch" linux); then
            fault="$readme: $arch has no floor in $floors_table (above)"
            break
        fi
        [[ $oldest == "$floor" ]] || {
            fault="$readme: its table of archives gives $arch the oldest processor '$oldest'; $floors_table gives '$floor'"
            break
        }
        mkdir "$unpacked/$arch"
        tar -xmJf "$archive" -C "$unpacked/$arch" --strip-components=1 --wildcards '*/bin/vortik'
        asked=$(kernel_asked "$unpacked/$arch/bin/vortik")
        [[ $later == - ]] || [[ -z $asked ]] || asked=$(printf '%s\n' "$asked" "$later" | sort -V | tail -n 1)
        [[ $kernel == "$asked" ]] || {
            fault="$readme: its table of archives gives $arch Linux $kernel; its program asks for ${asked:-no Linux}$(
                [[ $later == - ]] || echo ", the later of its ELF note's and $floors_table's")"
            break
        }
    done
    rm -rf "$unpacked"
    [[ -z $fault ]] || fail "$fault"
    ((${#archived[@]} > 0)) || fail "$folder holds no archive vortik-VERSION-ARCHITECTURE.tar.xz"
    count=$(awk '/^## / { inside = $0 == "## Download" } inside' "$readme" | tr '\n' ' ' |
        sed -nE 's/.*each of the ([0-9]+) processor architectures.*/\1/p')
    [[ -n $count ]] || fail "$readme: its section Download says not for how many processor architectures the release is"
    ((count == ${#archived[@]})) ||
        fail "$readme: its section Download says the release is for $count processor architectures; $folder holds ${#archived[@]} archives"
    while read -r arch _; do
        [[ " ${archived[*]} " == *" $arch "* ]] ||
            fail "$readme: its table of archives lists $arch, whose archive $folder lacks"
    done <<<"$listed"
}

# The libraries that a release's program links

# check_notices WHAT NOTICES TRACE: fails, naming WHAT and the first fault,
# unless the file NOTICES names as each library's files exactly the files
# that the link read (TRACE, a path a line), each held by the package that
# NOTICES gives it, at the version it gives, of that version's source; and
# NOTICES names no address, which would be one machine's, but in its
# relink block Debian's documented sources (documented_sources).
check_notices() {
    local what=$1 notices=$2 trace=$3 named deb package version source source_version file owner line
    [[ -s $trace ]] || fail "$what: the link's trace $trace names no file"
    named=$(sed -n 's/^  file: //p' "$notices")
    [[ -n $named ]] || fail "$what: $notices names no file that the link read"
    # Addresses: Debian's documented ones, in the relink block's sources.
    line=$(relink_block "$notices" -v | grep -m 1 '://') || true
    [[ -z $line ]] || fail "$what: $notices names an address, a fact of one machine: $line"
    while IFS= read -r line; do
        deb=$(sed -nE "s@^ *echo '(.*)' >>?/etc/apt/sources.list &&\$@\1@p" <<<"$line")
        grep -qxF -- "${deb:-none}" < <(documented_sources "$(os_release VERSION_CODENAME)") ||
            fail "$what: $notices's relink names an address that is none of Debian's documented sources: $line"
    done < <(relink_block "$notices" | grep '://')
    file=$(comm -13 <(sort -u <<<"$named") <(sort -u "$trace") | head -n 1)
    [[ -z $file ]] || fail "$what: the link read $file, which $notices does not name"
    file=$(comm -23 <(sort -u <<<"$named") <(sort -u "$trace") | head -n 1)
    [[ -z $file ]] || fail "$what: $notices names $file, which the link did not read"
    local -A owners
    while IFS= read -r line; do
        owners[${line#*: }]=${line%%: *}
    done < <(xargs dpkg -S <<<"$named" 2>/dev/null || true)
    while read -r line; do
        case $line in
        package:*)
            read -r _ package version _ _ _ _ source source_version <<<"$line"
            version=${version%,}
            ;;
        file:*)
            file=${line#file: }
            owner=${owners[$file]:-}
            [[ $owner == "$package" ]] ||
                fail "$what: $notices gives $file the package $package; dpkg says ${owner:-no package} holds it"
            read -r owner <<<"$(dpkg-query -W -f '${Version} ${source:Package} ${source:Version}' "$package")"
            [[ $owner == "$version $source $source_version" ]] ||
                fail "$what: $notices gives $package $version of $source $source_version; dpkg has $owner"
            ;;
        esac
    done < <(sed 's/^ *//' "$notices")
}

# bom_facts BOM: the facts of the CycloneDX document BOM that check_bom
# holds to NOTICES, a line each: "program NAME VERSION SHA256 PURL" of its
# metadata component; "library NAME VERSION SOURCE SOURCE_VERSION LICENSE"
# and "purl NAME PURL" of each component; "ref REF" of each component and
# "depends REF" of each that the metadata component depends on. Fails where
# BOM is no such JSON document.
bom_facts() {
    python3 - "$1" <<'EOF'
import json
import sys
import urllib.parse
with open(sys.argv[1], encoding="utf-8") as file:
    bom = json.load(file)
program = bom["metadata"]["component"]
print("program", program["name"], program["version"],
      *[hash["content"] for hash in program.get("hashes", []) if hash["alg"] == "SHA-256"][:1], program.get("purl"))
for component in bom.get("components", []):
    licenses = component.get("licenses", [{}])
    license = licenses[0].get("expression") or licenses[0].get("license", {}).get("id")
    source = component.get("pedigree", {}).get("ancestors", [{}])[0]
    print("library", component["name"], component["version"], source.get("name"), source.get("version"), license)
    print("purl", component["name"], urllib.parse.unquote(component.get("purl") or ""))
    print("ref", component.get("bom-ref"))
for dependency in bom.get("dependencies", []):
    if dependency["ref"] == program.get("bom-ref"):
        for ref in dependency.get("dependsOn", []):
            print("depends", ref)
EOF
}

# check_bom WHAT BOM NOTICES PROGRAM VERSION: fails, naming WHAT and the
# first fault, unless the CycloneDX document BOM gives as its metadata
# component vortik VERSION for the architecture WHAT, with the SHA-256 of
# PROGRAM, and as its components the libraries of NOTICES, each with the
# package, version, source package and license that NOTICES gives it and a
# deb purl of its package, and says that the program depends on each.
check_bom() {
    local what=$1 bom=$2 notices=$3 program=$4 version=$5 facts title license entry package line named given
    facts=$(bom_facts "$bom" 2>&1) || fail "$what: $bom is no CycloneDX document that its check reads: $(tail -n 1 <<<"$facts")"
    line="program vortik $version $(sha256sum <"$program" | cut -d ' ' -f 1) pkg:generic/vortik@$version?arch=$what"
    given=$(grep -m 1 '^program ' <<<"$facts") || true
    [[ $given == "$line" ]] ||
        fail "$what: $bom gives the program as '${given#program }', not as '${line#program }', of $program"
    named=$(while IFS=: read -r title _; do
        entry=$(notices_entry "$notices" "$title")
        license=$(sed -n 's/^  license: \(.*\), whose text is .*/\1/p' <<<"$entry")
        read -r package line <<<"$(sed -n 's/^  package: //p' <<<"$entry" | sed 's/, of the source package / /')"
        [[ -n $package ]] || fail "$what: $notices gives $title no package"
        echo "library ${package%%:*} $line $license"
    done < <(release_libraries))
    given=$(grep '^library ' <<<"$facts") || true
    line=$(comm -23 <(sort <<<"$named") <(sort <<<"$given") | head -n 1)
    [[ -z $line ]] || fail "$what: $bom lacks the library that $notices gives: ${line#library }"
    line=$(comm -13 <(sort <<<"$named") <(sort <<<"$given") | head -n 1)
    [[ -z $line ]] || fail "$what: $bom gives a library that $notices does not: ${line#library }"
    while read -r _ package line; do
        [[ $line == "pkg:deb/debian/$package@"* ]] || fail "$what: $bom gives $package the purl $line, of no Debian package $package"
    done < <(grep '^purl ' <<<"$facts")
    line=$(comm -3 <(sed -n 's/^ref //p' <<<"$facts" | sort) <(sed -n 's/^depends //p' <<<"$facts" | sort) | head -n 1)
    [[ -z $line ]] || fail "$what: in $bom, the program depends not on each component alone: $(tr -d '\t' <<<"$line")"
    echo "$what: vortik.cdx.json gives the program's SHA-256 and the libraries of NOTICES, with their packages and versions"
}

# bom_verdict BOM: CycloneDX 1.6's strict JSON validator's verdict on the
# file BOM, as python3-cyclonedx-lib gives it: the first line of its error,
# or nothing where it passes. Fails where python3 cannot import it.
bom_verdict() {
    python3 - "$1" <<'EOF'
import sys
from cyclonedx.schema import SchemaVersion
from cyclonedx.validation.json import JsonStrictValidator
with open(sys.argv[1], encoding="utf-8") as file:
    error = JsonStrictValidator(SchemaVersion.V1_6).validate_str(file.read())
if error is not None:
    print((getattr(getattr(error, "data", None), "message", None) or str(error)).splitlines()[0])
EOF
}

# check_bom_valid WHAT BOM: fails, naming WHAT, unless CycloneDX 1.6's
# strict validator passes the file BOM and rejects a copy of it with a
# property that the schema lacks. Prints both verdicts.
check_bom_valid() {
    local what=$1 bom=$2 verdict copy
    verdict=$(LC_ALL=C bom_verdict "$bom" 2>&1) ||
        fail "$what: the CycloneDX validator cannot run: $(tail -n 1 <<<"$verdict")"
    [[ -z $verdict ]] || fail "$what: CycloneDX 1.6's schema rejects $bom: $verdict"
    copy=$(mktemp)
    python3 -c 'import json, sys; bom = json.load(open(sys.argv[1])); bom["vortik"] = 1; print(json.dumps(bom))' \
        "$bom" >"$copy"
    verdict=$(LC_ALL=C bom_verdict "$copy" 2>&1) || true
    rm "$copy"
    [[ $verdict == *"Additional properties are not allowed"* ]] ||
        fail "$what: CycloneDX 1.6's validator does not reject a copy of $bom with the unknown property vortik: ${verdict:-it passes}"
    echo "$what: CycloneDX 1.6's strict validator passes vortik.cdx.json, and of a copy with an unknown property says: $verdict"
}

# check_c_library WHAT NOTICES PACKAGE OFFERED FETCHED: fails, naming WHAT
# and the suites compared with, where the C library that NOTICES gives (the
# glibc version of its source line) is older than FETCHED, the newest
# version of the C library's package PACKAGE, such as libc6-dev:arm64, that
# apt can fetch; OFFERED is the file of the "VERSION SUITE" lines that apt
# lists of PACKAGE, newest first. Where apt lists versions but fetches none,
# and NOTICES says why the program links another copy, it passes, saying so
# in one line; without a reason, it fails. Prints what it compared.
check_c_library() {
    local what=$1 notices=$2 package=$3 offered=$4 fetched=$5 linked suites newest copy
    linked=$(awk '/^The GNU C library$/ { inside = 1 } inside && /^  source: glibc [^ ]+: / {
        sub(/:$/, "", $3); print $3; exit }' "$notices")
    [[ -n $linked ]] || fail "$what: $notices gives the C library no source glibc VERSION"
    copy=$(awk '/^The GNU C library$/ { inside = 1 } inside && /^  copy: / { sub(/^  copy: /, ""); print; exit }' "$notices")
    suites=$(awk '{ print $2 }' "$offered" | sort -u | paste -sd ' ')
    if [[ -z $suites ]]; then
        echo "$what: apt offers no $package; the program links glibc $linked: $copy"
        return
    fi
    read -r newest _ <"$offered"
    if [[ -z $fetched ]]; then
        [[ $copy == *"could not be fetched"* ]] ||
            fail "$what: apt lists $package $newest (from $suites) but fetches no version of it, and $notices says not why the program links glibc $linked"
        echo "$what: apt lists $package $newest (from $suites) but fetches none; the program links glibc $linked, the cross toolchain's"
        return
    fi
    dpkg --compare-versions "$linked" ge "$fetched" ||
        fail "$what: the program links glibc $linked, older than $package $fetched, which apt fetches (compared with $suites)"
    echo "$what: the program links glibc $linked; the newest $package that apt fetches is $fetched (compared with $suites)"
}

# notices_entry NOTICES TITLE: the lines of the library TITLE's entry in
# NOTICES, from its title to the blank line after it.
notices_entry() {
    awk -v title="$2" '$0 == title { inside = 1 } inside && /^$/ { exit } inside' "$1"
}

# check_library_texts WHAT FOLDER: fails, naming WHAT and the first fault,
# unless the NOTICES in FOLDER gives each library of release_libraries its
# license with the file of its text and its copyright file, each of which
# FOLDER holds as /usr/share/common-licenses and the library's Debian
# package (the entry's package line) have them; a license WITH
# GCC-exception-3.1 has the exception's text in the copyright file.
check_library_texts() {
    local what=$1 folder=$2 notices=$2/NOTICES title license source text entry package line
    [[ -f $notices ]] || fail "$what: $folder holds no NOTICES"
    while IFS=: read -r title license _ source text; do
        entry=$(notices_entry "$notices" "$title")
        [[ -n $entry ]] || fail "$what: $notices has no entry $title"
        line="  license: $license, whose text is $text beside this file"
        grep -qxF -- "$line" <<<"$entry" || fail "$what: $notices gives $title no line '$line'"
        package=$(sed -n 's/^  package: \([^ ]*\) .*/\1/p' <<<"$entry")
        line="  copyright: $source.copyright beside this file, the copyright file of $package"
        grep -qxF -- "$line" <<<"$entry" || fail "$what: $notices gives $title no line '$line'"
        cmp -s "$folder/$text" "/usr/share/common-licenses/$text" ||
            fail "$what: $folder/$text is not /usr/share/common-licenses/$text"
        cmp -s "$folder/$source.copyright" "/usr/share/doc/${package%%:*}/copyright" ||
            fail "$what: $folder/$source.copyright is not /usr/share/doc/${package%%:*}/copyright, of $package"
        [[ $license != *"WITH GCC-exception-3.1" ]] ||
            { grep -qx 'GCC RUNTIME LIBRARY EXCEPTION' "$folder/$source.copyright" &&
                grep -q '^Version 3\.1, ' "$folder/$source.copyright"; } ||
            fail "$what: $folder/$source.copyright lacks the GCC Runtime Library Exception 3.1, of $title's license"
    done < <(release_libraries)
}

# load_flags PROGRAM: the flags of each LOAD segment of PROGRAM, a line each,
# as readelf gives them in the C locale: R, R E, RW, RWE...
load_flags() {
    LC_ALL=C readelf -lW "$1" | sed -nE 's/^ *LOAD +(0x[0-9a-f]+ +){5}(.*[^ ]) +0x[0-9a-f]+$/\2/p'
}

# check_segments NAME PROGRAM: fails, naming NAME, unless PROGRAM has LOAD
# segments and none is both writable and executable; for the row
# writable_executable_row, unless one is, as its row says. Prints the
# segments' flags.
check_segments() {
    local name=$1 program=$2 flags both listed
    flags=$(load_flags "$program")
    listed=$(paste -sd '|' <<<"$flags" | sed 's/|/, /g')
    [[ -n $flags ]] || fail "$name: readelf finds no LOAD segment in $program"
    both=$(grep -c 'W.*E' <<<"$flags") || true
    if [[ $name == "$writable_executable_row" ]]; then
        ((both > 0)) ||
            fail "$name: no LOAD segment of $program is both writable and executable; its row's exception in $architectures_table must go"
        echo "$name: its program's LOAD segments are $listed, $both of them writable and executable, as its row in $architectures_table says"
        return
    fi
    ((both == 0)) ||
        fail "$name: $program has a LOAD segment both writable and executable: $listed"
    echo "$name: its program's LOAD segments are $listed, none both writable and executable"
}

# The source packages that the release offers

# check_offered_sources WHAT NOTICES FOLDER: fails, naming WHAT and the
# first fault, unless NOTICES gives each library under an LGPL license a
# source in the release's folder sources/, and FOLDER, that folder, holds
# the .dsc file of each source package that NOTICES names there, of that
# source and version.
check_offered_sources() {
    local what=$1 notices=$2 folder=$3 title license source version dsc
    while IFS=: read -r title license _; do
        [[ $license == LGPL* ]] || continue
        [[ -n $(offered_sources <(notices_entry "$notices" "$title")) ]] ||
            fail "$what: $notices gives $title, under $license, no source in the release's sources/"
    done < <(release_libraries)
    while read -r source version; do
        dsc=$folder/$(dsc_name "$source" "$version")
        [[ -f $dsc ]] || fail "$what: $notices names $source $version, whose $dsc the release lacks"
        [[ "$(dsc_field "$dsc" Source) $(dsc_field "$dsc" Version)" == "$source $version" ]] ||
            fail "$what: $dsc is of $(dsc_field "$dsc" Source) $(dsc_field "$dsc" Version), not of $source $version"
    done < <(offered_sources "$notices")
}

# check_sources FOLDER NAMED: fails, naming the first fault, unless FOLDER
# holds the Debian source packages whose .dsc files the file NAMED lists, a
# name a line, and nothing else: each .dsc with every file that its
# Checksums-Sha256 names, of that size and sum. Prints each .dsc with its
# files' count and size.
check_sources() {
    local folder=$1 named=$2 dsc sum size file_size file files=() kept
    [[ -s $named ]] || fail "no archive's NOTICES names a source package in $folder"
    [[ -d $folder ]] || fail "the release holds no folder $folder"
    while read -r dsc; do
        [[ -f $folder/$dsc ]] || fail "$folder lacks $dsc"
        files+=("$dsc")
        kept=$(dsc_files "$folder/$dsc")
        [[ -n $kept ]] || fail "$folder/$dsc names no file in its Checksums-Sha256"
        size=0
        while read -r sum file_size file; do
            [[ -f $folder/$file ]] || fail "$folder lacks $file, which $dsc names"
            [[ $(stat -c %s "$folder/$file") == "$file_size" ]] ||
                fail "$folder/$file has $(stat -c %s "$folder/$file") bytes; $dsc gives it $file_size"
            [[ $(sha256sum <"$folder/$file" | cut -d ' ' -f 1) == "$sum" ]] ||
                fail "$folder/$file has another SHA-256 sum than $dsc gives it"
            files+=("$file")
            size=$((size + file_size))
        done <<<"$kept"
        echo "$dsc: its $(wc -l <<<"$kept") files, $size bytes, as its Checksums-Sha256 gives them"
    done < <(LC_ALL=C sort -u "$named")
    file=$(comm -23 <(cd "$folder" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort) \
        <(printf '%s\n' "${files[@]}" | LC_ALL=C sort -u) | head -n 1)
    [[ -z $file ]] || fail "$folder holds $file, which no .dsc that an archive's NOTICES names lists"
}

# check_floor NAME PROGRAM REPORT QEMU: prints NAME's floor, as qemu-user
# QEMU shows it, in a line; fails, naming NAME, the model and what
# happened, unless PROGRAM writes the bytes of the file REPORT alone under
# its row's floor model (as check_runs_alone runs it, with -cpu MODEL) and
# does not under the model below, a model that QEMU has. An older qemu
# lacks models or runs them otherwise than the row's QEMU version: the
# check fails on it, naming the version it needs. A row without a model,
# where qemu has none that runs the program, is its words alone.
check_floor() {
    local name=$1 program=$2 report=$3 qemu=$4 model below needed words version failure
    model=$(floor_field "$name" model) && below=$(floor_field "$name" below) &&
        needed=$(floor_field "$name" qemu) && words=$(floor_field "$name" words) || return
    if [[ $model == - ]]; then
        echo "$name: $words; $qemu has no model that shows it"
        return
    fi
    version=$(LC_ALL=C "$qemu" --version | sed -n '1 s/^.* version \([0-9][0-9.]*[0-9]\).*$/\1/p')
    [[ -n $version ]] || fail "$name: $qemu --version names no version"
    printf '%s\n' "$needed" "$version" | sort -V -C ||
        fail "$name: $qemu is version $version; its floor in $floors_table, -cpu $model, needs qemu-user $needed or later"
    check_runs_alone "$name" "$program" "$report" "$qemu" -cpu "$model"
    if [[ $below == - ]]; then
        echo "$name: $words; the program runs under $qemu -cpu $model, and no older model of qemu shows the floor"
        return
    fi
    if failure=$( (check_runs_alone "$name" "$program" "$report" "$qemu" -cpu "$below") 2>&1); then
        fail "$name: $program under $qemu -cpu $below writes the report too: its floor is older than -cpu $model, which $floors_table gives"
    fi
    # qemu's own words for a model it lacks, under which nothing ran.
    [[ $failure != *"unable to find CPU model"* ]] ||
        fail "$name: $qemu has no CPU model $below, which $floors_table gives below the floor"
    echo "$name: $words; the program runs under $qemu -cpu $model, not under -cpu $below"
}
