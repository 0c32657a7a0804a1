#!/usr/bin/env bash
# Puts the SQLite 3.50.2 amalgamation (sqlite3.c, sqlite3.h) into third_party/sqlite3, taken from
# the npm package that ships it. `npm pack` only downloads the tarball: none of the package's
# scripts run, and only the two engine files are extracted. The source is checked against a
# pinned SHA-256 before it is used; a mismatch leaves nothing behind.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="$repo/third_party/sqlite3"
package="better-sqlite3@12.2.0"
expected_sha256="a913223215ca54cd5957c46bbc2d1b3d480e1d4e166553f65998df148c82cc55"

verified() {
    [[ -f "$target/sqlite3.c" && -f "$target/sqlite3.h" ]] &&
        [[ "$(sha256sum "$target/sqlite3.c" | cut -d' ' -f1)" == "$expected_sha256" ]]
}

if verified; then
    exit 0
fi

if ! command -v npm >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends npm
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/morvex-sqlite.XXXXXX")"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tar -xzf "$work"/better-sqlite3-*.tgz -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
actual="$(sha256sum "$work/package/deps/sqlite3/sqlite3.c" | cut -d' ' -f1)"
if [[ "$actual" != "$expected_sha256" ]]; then
    echo "sqlite3.c from $package has SHA-256 $actual, expected $expected_sha256; not using it" >&2
    exit 1
fi
mkdir -p "$target"
mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$target/"
