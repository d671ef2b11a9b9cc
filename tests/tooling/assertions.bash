# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests, loaded by bats: the assertions of bats-assert, with
# bats-support (the Debian packages of those names), whose failures print
# what was expected and what came. They report through bats-support's fail,
# which is not cmake/build-facts.sh's, the one that the scripts under test
# call; so they call it as assertion_failed, and fail stays the scripts'.

scripts_fail=$(declare -f fail) || true
bats_load_library bats-support
bats_load_library bats-assert

assertions=0
for function in $(declare -F | awk '$3 ~ /^(assert|refute)(_|$)/ { print $3 }'); do
    definition=$(declare -f "$function" | sed 's/| fail\(;*\)$/| assertion_failed\1/')
    [[ $definition == *'| assertion_failed'* && ! $definition =~ \|\ fail[^_a-z] ]] || {
        echo "${BASH_SOURCE[0]}: bats-assert's $function does not report through '| fail' alone" >&2
        return 1
    }
    eval "$definition"
    assertions=$((assertions + 1))
done
((assertions > 0)) || {
    echo "${BASH_SOURCE[0]}: bats-assert defines no function assert or refute" >&2
    return 1
}
eval "$(declare -f fail | sed '1s/^fail /assertion_failed /')"
unset -f fail
[[ -z $scripts_fail ]] || eval "$scripts_fail"
unset assertions definition function scripts_fail
