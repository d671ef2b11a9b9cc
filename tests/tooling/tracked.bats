#!/usr/bin/env bats
# SPDX-License-Identifier: MIT
# .ci/tracked.sh: which files the license and shellcheck gates take.

load assertions

setup() {
    cd "$BATS_TEST_DIRNAME/../.." || exit
    # shellcheck source=.ci/tracked.sh
    source .ci/tracked.sh
    fixtures=$BATS_TEST_TMPDIR
    gates=$fixtures/gates
    mkdir -p "$gates"
}

@test "the license gate's files: those with no SPDX line and not in REUSE.toml" {
    cd "$fixtures"
    printf '[[annotations]]\npath = ["data.json"]\nSPDX-License-Identifier = "MIT"\n' >REUSE.toml
    echo '# SPDX-License-Identifier: MIT' >licensed.sh
    echo '{}' >data.json
    echo 'nothing' >bare.txt
    echo 'MIT License' >LICENSE
    run unlicensed licensed.sh data.json bare.txt LICENSE
    assert_output bare.txt
}

@test "the license gate's near misses: another license, a line too late, a path that is part of a REUSE.toml path" {
    local verdict file text actual failed=0
    cd "$fixtures"
    mkdir -p "a folder" folder docs
    cat >REUSE.toml <<'EOF'
[[annotations]]
path = ["data.json", "a folder/b.json", "docs/x.json"]
SPDX-License-Identifier = "MIT"

[[annotations]]
path = "gpl.json"
SPDX-License-Identifier = "GPL-2.0-only"
EOF
    while IFS='|' read -r verdict file text; do
        printf '%b\n' "$text" >"$file"
        actual=$(unlicensed "$file")
        [[ $actual == "$file" ]] && actual=unlicensed || actual=${actual:-licensed}
        [[ $actual == "$verdict" ]] || {
            echo "$file: $actual, not $verdict"
            failed=1
        }
    done <<'EOF'
licensed|plain.sh|# SPDX-License-Identifier: MIT
licensed|page.md|<!-- SPDX-License-Identifier: MIT -->
licensed|code.c|/* SPDX-License-Identifier: MIT */
licensed|third.sh|#!/bin/sh\n# shellcheck shell=sh\n# SPDX-License-Identifier: MIT
unlicensed|fourth.sh|#!/bin/sh\n# shellcheck shell=sh\n#\n# SPDX-License-Identifier: MIT
unlicensed|mit-0.sh|# SPDX-License-Identifier: MIT-0
unlicensed|gpl.sh|# SPDX-License-Identifier: GPL-2.0-only
unlicensed|dual.sh|# SPDX-License-Identifier: MIT OR Apache-2.0
licensed|data.json|{}
licensed|a folder/b.json|{}
unlicensed|folder/b.json|{}
unlicensed|a|{}
unlicensed|docs/x|{}
unlicensed|docs/x.json.orig|{}
unlicensed|gpl.json|{}
EOF
    ((failed == 0))
}

@test "the shellcheck gate's files: every #! script and every sourced file, whatever its #! line" {
    cd "$fixtures"
    mkdir -p debian
    printf '#!/usr/bin/env bash\n# shellcheck source=lib.sh\nsource lib.sh\n' >env-bash
    printf '#!/bin/bash -eu\ntrue\n' >bash-with-options
    printf '#!/bin/sh\ntrue\n' >plain-sh
    printf '#!/usr/bin/env bats\n' >tests.bats
    printf '# shellcheck shell=bash\nlibrary=1\n' >lib.sh
    printf '#!/usr/bin/make -f\n' >debian/rules
    echo 'not a script' >notes.txt
    run shell_scripts env-bash bash-with-options plain-sh tests.bats lib.sh debian/rules notes.txt
    assert_success
    assert_output "env-bash
bash-with-options
plain-sh
tests.bats
lib.sh"

    printf '#!/usr/bin/python3\n' >tool
    run shell_scripts env-bash lib.sh tool
    assert_failure
    assert_output "tool starts with #! and is neither a shell script nor named in not_shell"

    printf 'library=1\n' >lib.sh
    run shell_scripts env-bash lib.sh
    assert_failure
    assert_output --regexp '^lib\.sh is sourced by a shell script, but is not one itself'
}

@test "the shellcheck gate's files: every gate file whatever its first lines, and none of no file" {
    cd "$fixtures"
    printf '# order: 1\ntrue\n' >"$gates/bare"
    printf '#!/bin/sh\ntrue\n' >"$gates/sh"
    printf '# shellcheck shell=bash\ntrue\n' >lib.sh
    run shell_scripts "$gates/bare" "$gates/sh" lib.sh
    assert_success
    assert_output "$gates/bare
$gates/sh
lib.sh"

    # Given no file, it reads no standard input for the sourced files.
    run shell_scripts <<<"# shellcheck source=elsewhere.sh"
    assert_success
    refute_output
    echo 'not a script' >notes.txt
    run shell_scripts notes.txt <<<"# shellcheck source=elsewhere.sh"
    assert_success
    refute_output

    # A directive after the first comment lines, as a document quotes it,
    # makes no script.
    printf '<!-- a document -->\n# shellcheck shell=bash\n' >notes.md
    printf '# shellcheck shell=bash\n# SPDX-License-Identifier: MIT\n' >late.sh
    printf '# A library.\n# shellcheck shell=bash\ntrue\n' >second.sh
    printf 'true\n# shellcheck shell=bash\n' >after.sh
    run shell_scripts notes.md late.sh second.sh after.sh
    assert_success
    assert_output "late.sh
second.sh"
}
