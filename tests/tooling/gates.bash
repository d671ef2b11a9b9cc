# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests of .ci's files, loaded by bats: a gate file in the
# folder $gates, which the test sets.

# gate NAME RUNS [PACKAGES]: writes the gate file NAME.
# shellcheck disable=SC2154 # gates, set by the test
gate() {
    {
        echo "# The gate $1."
        [[ -z ${3:-} ]] || echo "# packages: $3"
        echo "# runs: $2"
        echo "echo the gate $1 ran"
    } >"$gates/$1"
}
