# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Clean roots of a Debian suite, made with mmdebstrap from this machine's own
# Debian archive in a folder of their own, and sandboxes that run scripts in
# them: sourced by the scripts that make the Debian gates'
# roots (.ci/debian-release) and the release's (.ci/release-root). The
# folder is locked while a run lasts and goes with it; this machine's dpkg
# architectures, packages and files stay as they were. A run removes what a
# killed run left.

# shellcheck source=cmake/build-facts.sh
source cmake/build-facts.sh

# As /proc/self/mountinfo names it.
temporary=$(realpath "${TMPDIR:-/var/tmp}")

# archive_uri LABEL CODENAME: the URI of the Debian archive with the label
# LABEL (Debian, or Debian-Security) and the suite CODENAME (such as
# bookworm, or bookworm-security) that this machine's apt sources name.
archive_uri() {
    # shellcheck disable=SC2016 # apt-get expands $(REPO_URI) itself
    apt-get indextargets --format '$(REPO_URI)' "Codename: $2" "Label: $1" 'Created-By: Packages' |
        sort -u | head -n 1
}

# security_archive CODENAME: the URI of the security suite of the Debian
# release CODENAME among this machine's apt sources (archive_uri); fails
# without one.
security_archive() {
    local uri
    uri=$(archive_uri Debian-Security "$1-security")
    [[ -n $uri ]] ||
        fail "no Debian security archive ($1-security, the label Debian-Security) among this machine's apt sources"
    echo "$uri"
}

# check_roots_machine: fails, naming the first lack, before any work,
# unless this is root, with every tool that making and running the roots
# takes and apt's package lists of its release. Sets mirror to the Debian
# archive of this machine's apt sources, and host_codename to its release's
# name.
check_roots_machine() {
    # mmdebstrap makes the roots as root, and the sandboxes keep root's
    # capabilities in them.
    ((EUID == 0)) || fail "needs root, to make the clean roots and run them; run it as root"
    require_commands mmdebstrap bwrap git flock unshare umount /usr/lib/apt/apt-helper
    host_codename=$(os_release VERSION_CODENAME)
    mirror=$(archive_uri Debian "$host_codename")
    if [[ -z $mirror ]]; then
        [[ -z $(apt-get indextargets --no-release-info "Release: $host_codename") ]] ||
            fail "the package lists of $host_codename were never downloaded: run apt-get update"
        fail "no Debian archive for $host_codename among this machine's apt sources"
    fi
}

# check_free_space GIB: fails unless the temporary folder has GIB GiB free.
check_free_space() {
    local free_gib
    free_gib=$(($(df --output=avail -k "$temporary" | tail -n 1) / 1024 / 1024))
    ((free_gib >= $1)) || fail "$temporary has $free_gib GiB free; a run needs $1 GiB"
}

# release_fetch_error ARCHIVE SUITE: why the Release file of SUITE cannot be
# fetched from the Debian archive ARCHIVE, if it cannot. An unknown suite, no
# network or no room would fail mmdebstrap deep in its log, so they are
# checked first.
release_fetch_error() {
    local folder output
    folder=$(mktemp -d)
    output=$(/usr/lib/apt/apt-helper -o Acquire::Retries=0 download-file \
        "${1}dists/$2/Release" "$folder/Release" 2>&1) ||
        sed -n '/^Err:/ { n; s/^ *//p; q }; $ p' <<<"$output" | head -n 1
    rm -rf "$folder"
}

# check_suite ARCHIVE SUITE WHAT: fails, naming the cause, unless the
# Release file of SUITE, which WHAT names, can be fetched from ARCHIVE.
check_suite() {
    local error
    error=$(release_fetch_error "$1" "$2")
    [[ -z $error ]] && return
    [[ -n $(release_fetch_error "$mirror" "$host_codename") ]] || fail "$1 has no $3"
    fail "cannot fetch ${1}dists/$2/Release: $error"
}

# Ends every process that has its root or working directory in FOLDER, and
# waits until none has.
end_processes_in() {
    local proc path pids
    while true; do
        pids=()
        for proc in /proc/[0-9]*; do
            for path in "$proc/root" "$proc/cwd"; do
                [[ $(readlink "$path" 2>/dev/null) == "$1"/* ]] && pids+=("${proc#/proc/}")
            done
        done
        ((${#pids[@]} > 0)) || return 0
        kill -KILL "${pids[@]}" 2>/dev/null || true
        sleep 0.2
    done
}

# Removes FOLDER without crossing into a mount: what is still mounted below
# it, such as the host's /dev/shm after a killed mmdebstrap, is unmounted
# first, deepest first, each made private so that no other mount follows.
remove_folder() {
    local mounts mount
    mounts=$(awk -v folder="$1" 'index($5, folder "/") == 1 { print $5 }' /proc/self/mountinfo |
        sort -r)
    for mount in $mounts; do
        { mount --make-private "$mount" && umount "$mount"; } ||
            fail "cannot unmount $mount, so $1 stays"
    done
    rm -rf --one-file-system "$1"
}

# A sandbox's processes have all ended when its first one has: the kernel
# ends them and waits for them before that one ends. Each sandbox leaves a
# file with that one's process id while it runs.
end_sandboxes() {
    local info first
    for info in "$work"/*.sandbox; do
        [[ -e $info ]] || continue
        read -r first <"$info" || continue
        kill -KILL "$first" 2>/dev/null || true
        while [[ -e /proc/$first ]] &&
            [[ $(awk '$1 == "State:" { print $2 }' "/proc/$first/status" 2>/dev/null) != Z ]]; do
            sleep 0.2
        done
    done
}

# Ends what runs in the run's folder and removes it.
clean_up() {
    local running
    end_sandboxes
    mapfile -t running < <(jobs -p)
    ((${#running[@]} == 0)) || kill -TERM "${running[@]}" 2>/dev/null || true
    wait
    end_processes_in "$work"
    remove_folder "$work"
}

# roots_folder NAME: sets work to a new locked folder vortik-release-NAME.*
# in the temporary folder, which goes when the script ends, having removed
# each such folder that a killed run left.
roots_folder() {
    local folder signal
    # Each run holds the lock of its folder while any of its processes lives.
    for folder in "$temporary"/vortik-release-*.??????; do
        if [[ -e $folder/lock ]] && flock --nonblock "$folder/lock" true; then
            # shellcheck disable=SC2154,SC2031 # helpers.sh sets it in this shell, and the sourcing script
            echo "${fail_prefix}removing $folder, which a killed run left"
            remove_folder "$folder"
        fi
    done
    work=$(mktemp -d "$temporary/vortik-release-$1.XXXXXX")
    trap clean_up EXIT
    for signal in INT TERM HUP; do
        # shellcheck disable=SC2064,SC2031 # the signal's name is set now; helpers.sh sets the prefix
        trap "echo '${fail_prefix}stopped by SIG$signal; removing $work' >&2
            exit $((128 + $(kill -l "$signal")))" "$signal"
    done
    # The lock is taken before it has its name, which is what a later run
    # looks for.
    exec {roots_lock}>"$work/lock.new"
    flock "$roots_lock"
    mv "$work/lock.new" "$work/lock"
}

# make_root SUITE ROOT [OPTION...]: makes the minimal root ROOT (a folder, or
# a packed one for a name ending in .tar.gz) of SUITE from mirror, with
# mmdebstrap's OPTIONs; the sources given among them stand for the mirror.
make_root() {
    local suite=$1 root=$2
    shift 2
    # A dated copy of unstable has a Release file that has expired.
    mmdebstrap --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' --logfile="$work/mmdebstrap.log" \
        "$suite" "$root" "$@" &
    wait $! || {
        grep '^E:' "$work/mmdebstrap.log" | cut -c 1-200 >&2 || true
        fail "mmdebstrap could not make $root"
    }
}

# sandbox NAME COMMAND...: runs COMMAND in the sandbox NAME, on the root
# $work/NAME, in the background, with its output in $work/NAME.log; $! is
# its unshare. bwrap rather than chroot: within a chroot the kernel refuses
# the user namespaces that autopkgtest's testbed needs, and it mounts a
# proc of its own only where this one is there whole. As root, the tools in
# it keep all of root's capabilities and the root its device files (bwrap
# drops both unless told). Its mounts end with it. unshare gives it a
# process namespace, whose processes all end with its first one, and a
# whole proc of that namespace, in which the testbed can mount its own
# (bwrap's own proc hides parts, which forbids that). The process ids of
# such a namespace recur in every other, and so would the names that tools
# such as faketime give their semaphores in a shared /dev/shm: each sandbox
# has one of its own.
sandbox() {
    local name=$1 unshare first=''
    shift
    unshare --pid --kill-child --mount-proc \
        bwrap --dev-bind "$work/$name" / --dev-bind /dev /dev --tmpfs /dev/shm --bind /proc /proc --bind /sys /sys \
        --cap-add ALL --unshare-ipc --unshare-uts --die-with-parent --clearenv \
        --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin --setenv HOME /root --setenv LC_ALL C.UTF-8 \
        --chdir /build "$@" >"$work/$name.log" 2>&1 &
    unshare=$!
    while [[ -z $first ]] && kill -0 "$unshare" 2>/dev/null; do
        first=$(cat "/proc/$unshare/task/$unshare/children" 2>/dev/null) || true
    done
    echo "$first" >"$work/$name.sandbox"
}

# wait_sandbox NAME PID: waits for the sandbox NAME, whose unshare has the
# process id PID, and exits as it did.
wait_sandbox() {
    local status=0
    wait "$2" || status=$?
    rm "$work/$1.sandbox"
    return "$status"
}
