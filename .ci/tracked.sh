# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The files that the gates select, and their licenses: the files that git
# tracks, those that name no license, and the shell scripts among them.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

# The folder of CI's gate files, whatever their first lines: shell scripts
# all.
gates=.ci/gates

# tracked_files PATHSPEC...: the files that git tracks here and the
# PATHSPECs match (. for every one), one a line. Fails with git's own
# message where git cannot list them, as in a checkout that it refuses as
# another user's, and, naming the cause, where it lists none.
tracked_files() {
    local listed
    listed=$(git ls-files -- "$@") || fail "git cannot list the files that $PWD tracks (above)"
    [[ -n $listed ]] || fail "git tracks no file in $PWD that matches $*"
    echo "$listed"
}

# track FOLDER: makes FOLDER a git checkout that tracks every file in it, so
# that a gate's samples there go through the gate's own selection of files.
track() {
    git -C "$1" init -q && git -C "$1" add -f -A
}

# The paths that the annotations of REUSE.toml give the license MIT, one a
# line.
reuse_paths() {
    awk '
        function annotation_ends() {
            if (license == "\"MIT\"") printf "%s", paths
            paths = license = ""
        }
        /^\[\[annotations\]\]/ { annotation_ends() }
        /^path *=/ {
            rest = $0
            while (match(rest, /"[^"]*"/)) {
                paths = paths substr(rest, RSTART + 1, RLENGTH - 2) "\n"
                rest = substr(rest, RSTART + RLENGTH)
            }
        }
        /^SPDX-License-Identifier *=/ { license = $0; sub(/^[^=]*= */, "", license) }
        END { annotation_ends() }' REUSE.toml
}

# Each of FILES that names no license: no line "SPDX-License-Identifier: MIT"
# (the license alone, the comment closed) near its top, not a path of
# REUSE.toml's MIT annotations, and not LICENSE, the license itself.
unlicensed() {
    local file listed
    listed=$(reuse_paths) || return
    for file in "$@"; do
        [[ $file == LICENSE ]] && continue
        grep -qE 'SPDX-License-Identifier: MIT( -->| \*/)?$' <<<"$(head -n 3 "$file")" && continue
        grep -qxF -- "$file" <<<"$listed" && continue
        echo "$file"
    done
}

# The files that start with #! and are not shell scripts.
not_shell=(debian/rules)

# The interpreter that the #! line of FILE names, such as bash, or nothing.
interpreter() {
    local words
    read -ra words <<<"$(head -n 1 "$1")"
    [[ ${words[0]:-} == '#!'* ]] || return 0
    words[0]=${words[0]#'#!'}
    [[ ${words[0]##*/} == env ]] && words=("${words[@]:1}")
    [[ ${words[0]:-} == -S ]] && words=("${words[@]:1}")
    echo "${words[0]##*/}"
}

# The shell scripts among FILES, one a line: every gate file, which .ci/gate
# runs with bash whatever its first lines, those whose #! line names sh,
# bash, dash or bats, and those whose first comment lines say "# shellcheck
# shell=" for shellcheck, as the sourced ones do. Fails, naming it, on a
# file that starts with #! and is neither a shell script nor in not_shell,
# and on a file that a script sources and is not among them.
shell_scripts() {
    local file scripts=() sourced
    for file in "$@"; do
        if [[ $file == "$gates"/* ]]; then
            scripts+=("$file")
            continue
        fi
        case $(interpreter "$file") in
        sh | bash | dash | bats) scripts+=("$file") ;;
        '')
            awk '!/^#/ { exit } /^# shellcheck shell=/ { found = 1; exit } END { exit !found }' "$file" &&
                scripts+=("$file")
            ;;
        *)
            [[ " ${not_shell[*]} " == *" $file "* ]] ||
                fail "$file starts with #! and is neither a shell script nor named in not_shell"
            ;;
        esac
    done
    ((${#scripts[@]} > 0)) || return 0
    while read -r sourced; do
        [[ " ${scripts[*]} " == *" $sourced "* ]] ||
            fail "$sourced is sourced by a shell script, but is not one itself: give it '# shellcheck shell=bash'"
    done < <(sed -n 's/^ *# shellcheck source=//p' "${scripts[@]}" | sort -u)
    printf '%s\n' "${scripts[@]}"
}
