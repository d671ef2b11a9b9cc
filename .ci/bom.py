# SPDX-License-Identifier: MIT
# Writes to standard output the CycloneDX 1.6 bill of materials of a
# release's program, for .ci/dist, which calls it; in Python, whose json
# module escapes every string as JSON asks, which bash would do by hand.
#
#   python3 .ci/bom.py VERSION ARCH PROGRAM FACTS DISTRO
#
# VERSION and ARCH are the program's, PROGRAM the file bin/vortik as the
# archive packs it, FACTS the file of .ci/dist's library_facts lines and
# DISTRO the Debian release that the packages are of, such as debian-13.
# The time is SOURCE_DATE_EPOCH's; the serial number a hash of the rest.
import datetime
import hashlib
import json
import os
import sys
import urllib.parse


def purl(name, version, **qualifiers):
    """The package URL of the Debian package NAME at VERSION."""
    listed = "&".join(f"{key}={urllib.parse.quote(value, safe='')}" for key, value in sorted(qualifiers.items()))
    return f"pkg:deb/debian/{urllib.parse.quote(name, safe='')}@{urllib.parse.quote(version, safe=':')}?{listed}"


def licenses(expression):
    """CycloneDX's licenses of the SPDX expression EXPRESSION: an id where it is one."""
    if " " in expression:
        return [{"expression": expression}]
    return [{"license": {"id": expression}}]


def main(version, arch, program, facts, distro):
    with open(program, "rb") as file:
        sha256 = hashlib.sha256(file.read()).hexdigest()
    components = []
    with open(facts, encoding="utf-8") as file:
        for line in file:
            (title, license, _, _, _, package, package_version, source, source_version,
             package_arch) = line.rstrip("\n").split("\t")
            name = package.split(":")[0]
            ref = purl(name, package_version, arch=package_arch, distro=distro)
            components.append({
                "type": "library",
                "bom-ref": ref,
                "name": name,
                "version": package_version,
                "description": title,
                "licenses": licenses(license),
                "purl": ref,
                "pedigree": {"ancestors": [{
                    "type": "library",
                    "name": source,
                    "version": source_version,
                    "purl": purl(source, source_version, arch="source", distro=distro),
                }]},
            })
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "component": {
                "type": "application",
                "bom-ref": "vortik",
                "name": "vortik",
                "version": version,
                "description": f"vortik {version} for {arch}, linked statically",
                "hashes": [{"alg": "SHA-256", "content": sha256}],
                "licenses": licenses("MIT"),
                "purl": f"pkg:generic/vortik@{urllib.parse.quote(version, safe='')}?arch={arch}",
            },
        },
        "components": components,
        "dependencies": [{"ref": "vortik", "dependsOn": [component["bom-ref"] for component in components]}]
        + [{"ref": component["bom-ref"]} for component in components],
    }
    # A UUID of the version 8, whose bits are the document's own.
    digest = bytearray(hashlib.sha256(json.dumps(bom, sort_keys=True).encode()).digest()[:16])
    digest[6] = digest[6] & 0x0F | 0x80
    digest[8] = digest[8] & 0x3F | 0x80
    text = digest.hex()
    serial = f"urn:uuid:{text[:8]}-{text[8:12]}-{text[12:16]}-{text[16:20]}-{text[20:]}"
    bom = {"bomFormat": bom.pop("bomFormat"), "specVersion": bom.pop("specVersion"), "serialNumber": serial, **bom}
    sys.stdout.write(json.dumps(bom, indent=2) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit("usage: python3 .ci/bom.py VERSION ARCH PROGRAM FACTS DISTRO")
    main(*sys.argv[1:])
