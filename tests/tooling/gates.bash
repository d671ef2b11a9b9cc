# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests of .ci's files, loaded by bats: a gate file in the
# folder $gates, which the test sets.

# gate NAME ORDER RUNS [PACKAGES]: writes the gate file NAME.
# shellcheck disable=SC2154 # gates, set by the test
gate() {
    {
        echo "# The gate $1."
        [[ -z ${4:-} ]] || echo "# packages: $4"
        echo "# order: $2"
        echo "# runs: $3"
        echo "echo the gate $1 ran"
    } >"$gates/$1"
}
