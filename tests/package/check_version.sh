#!/usr/bin/env bash
# The version is set in CMakeLists.txt; the changelog's version and every
# manual page's title line must carry the same one.
#
# check_version.sh SOURCE_DIR VERSION
set -uo pipefail
source_dir=$1 version=$2
. "$(dirname "$0")/../support/tap.sh"
need dpkg-parsechangelog

changelog=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version 2>&1)
check "debian/changelog is at $version (it says $changelog)" test "$changelog" = "$version"
for page in "$source_dir"/docs/*.1; do
  check "$(basename "$page") names Tarnvel $version in its title line" \
    grep -q "^\.TH [A-Z-]* 1 .*\"Tarnvel $version\"" "$page"
  stale=$(grep -o 'Tarnvel v[0-9][0-9.]*' "$page" | grep -vx "Tarnvel v$version" | sort -u | tr '\n' ' ')
  check "$(basename "$page") shows no other version${stale:+ ($stale)}" test -z "$stale"
done
finish
