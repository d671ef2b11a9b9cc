# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# For the tooling tests, loaded by bats: the assertions of bats-assert, with
# bats-support (the Debian packages of those names), whose failures print
# what was expected and what came. They report through a fail that takes
# its message on standard input: bats-support's, or cmake/build-facts.sh's,
# which takes it so too and replaces it wherever a test sources the scripts
# under test.
bats_load_library bats-support
bats_load_library bats-assert
