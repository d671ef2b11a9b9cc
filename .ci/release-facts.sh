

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
