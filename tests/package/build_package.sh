#!/usr/bin/env bash
# Builds the package as from a clean clone: the files git tracks (and new ones
# it would track) are copied to a scratch tree, and dpkg-buildpackage -us -uc -b
# runs there. The .deb, .changes and .buildinfo go to OUT_DIR.
#
# build_package.sh SOURCE_DIR OUT_DIR
set -uo pipefail
source_dir=$1 out_dir=$2
. "$(dirname "$0")/../support/tap.sh"
need dpkg-buildpackage dpkg-parsechangelog dh cmake git

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
scratch=$(mktemp -d -t tarnvel-deb-XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tarnvel-$version
mkdir -p "$tree"
if ! (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents -t "$tree" 2>"$scratch/copy.err"); then
  cat "$scratch/copy.err"
  fail "copy of the tracked files"
  finish
fi
check "the copy has no build directory" test ! -e "$tree/build"

# The unit group runs as the build's own test (debian/rules); a build with
# DEB_BUILD_OPTIONS=nocheck leaves it out.
if (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage -us -uc -b >"$scratch/build.log" 2>&1); then
  pass "dpkg-buildpackage -us -uc -b"
else
  tail -60 "$scratch/build.log"
  fail "dpkg-buildpackage -us -uc -b"
  finish
fi
grep -E '^[0-9]+% tests passed' "$scratch/build.log"

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$scratch/tarnvel_${version}_${arch}.deb
check "tarnvel_${version}_${arch}.deb is built" test -f "$deb"
rm -rf "$out_dir"
mkdir -p "$out_dir"
cp "$scratch"/*.deb "$scratch"/*.changes "$scratch"/*.buildinfo "$out_dir"/
# The autopkgtest of package.system needs the tree with debian/tests.
cp -r "$tree" "$out_dir/source"
rm -rf "$out_dir/source/obj-"* "$out_dir/source/debian/tarnvel" "$out_dir/source/debian/.debhelper"

check "the package is named tarnvel, version $version" \
  test "$(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')" = "Package: tarnvel Version: $version "
# It starts nothing and creates no station: no maintainer scripts, no unit or
# cron file outside the examples, nothing under /etc or /var.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(pre|post)(inst|rm)$' | tr '\n' ' ')
check "no maintainer scripts${scripts:+ ($scripts)}" test -z "$scripts"
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -E '^\./(etc|var|lib/systemd|usr/lib/systemd)/' |
          tr '\n' ' ')
check "nothing under /etc, /var or systemd's directories${outside:+ ($outside)}" test -z "$outside"
finish
