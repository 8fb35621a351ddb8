#!/usr/bin/env bash
# Installs the built package as a sysop does, but into a throwaway root of
# its own (dpkg --root with an empty package database), never into this
# machine: a tarnvel installed here, or another clone's test run, is left
# exactly as it was, which the test checks at the end. It runs the package's
# own test (debian/tests) against that root, compares what dpkg lists with the
# install tree of the build, and removes the package again.
#
# install_system.sh PACKAGE_DIR CMAKE BUILD_DIR
set -uo pipefail
package_dir=$(cd "$1" && pwd) cmake=$2 build_dir=$3
. "$(dirname "$0")/../support/tap.sh"
need dpkg dpkg-query man sha256sum

deb=$(ls "$package_dir"/tarnvel_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "a .deb in $package_dir (package.build did not run?)"
  finish
fi
scratch=$(mktemp -d -t tarnvel-system-XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

# What this machine has of tarnvel: the package database's word and the
# bytes of every file it lists (or of /usr/bin/tarnvel* when none is installed).
machine_state() {
  dpkg-query -W -f='${Package} ${Version} ${db:Status-Status}\n' tarnvel 2>/dev/null
  { dpkg -L tarnvel 2>/dev/null; ls -d /usr/bin/tarnvel* /var/lib/tarnvel 2>/dev/null; } |
    sort -u | while read -r path; do
      if [ -f "$path" ]; then sha256sum "$path"; elif [ -e "$path" ]; then echo "dir $path"; fi
    done
}
before=$(machine_state)

# An empty package database: dpkg needs its files, nothing else of a system.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --force-depends --force-script-chrootless "$@"; }

# ---------------------------------------------------------------------------
if dpkg_root -i "$deb" >"$scratch/install.log" 2>&1; then
  pass "dpkg --root install of $(basename "$deb")"
else
  cat "$scratch/install.log"
  fail "dpkg --root install of $(basename "$deb")"
  finish
fi
check "the throwaway root has it installed" \
  test "$(dpkg-query --root="$root" -W -f='${db:Status-Status}' tarnvel 2>/dev/null)" = installed

# What dpkg lists is what the install tree holds: the files of cmake --install
# with prefix /usr, the manual pages and the README compressed, and Debian's
# changelog and copyright beside the examples.
DESTDIR=$scratch/tree "$cmake" --install "$build_dir" --prefix /usr >/dev/null
expected=$( (cd "$scratch/tree" && find . -type f -o -type l) |
             sed 's/^\.//; s#^\(/usr/share/man/.*\.[0-9]\)$#\1.gz#; s#^\(/usr/share/doc/tarnvel/README.md\)$#\1.gz#'
           printf '%s\n' /usr/share/doc/tarnvel/changelog.gz /usr/share/doc/tarnvel/copyright)
listed=$(dpkg-query --root="$root" -L tarnvel | while read -r path; do [ -d "$root$path" ] || echo "$path"; done)
difference=$(diff <(sort <<<"$expected") <(sort <<<"$listed"))
check "dpkg -L lists exactly the install tree${difference:+:
$difference}" test -z "$difference"
missing=$(while read -r path; do [ -e "$root$path" ] || echo "$path"; done <<<"$listed" | tr '\n' ' ')
check "every listed file is in the root${missing:+ (missing: $missing)}" test -z "$missing"
check "no station was created" test ! -e "$root/var/lib/tarnvel"
check "nothing under /etc" test ! -e "$root/etc"
# Only this root's programs count: other test runs may have theirs going.
running=$(pgrep -f "^$root/" | tr '\n' ' ')
check "nothing was started${running:+ ($running)}" test -z "$running"
for page in tarnvel tarnvel-view tarnvel-check tarnvel-stats; do
  check "man finds $page(1)" \
    test "$(man -M "$root/usr/share/man" -w "$page" 2>/dev/null)" = "$root/usr/share/man/man1/$page.1.gz"
done
version=$(dpkg-query --root="$root" -W -f='${Version}' tarnvel)
for tool in tarnvel-view tarnvel-check tarnvel-stats; do
  check "$tool --version says $version" test "$("$root/usr/bin/$tool" --version)" = "$tool $version"
done
check "tarnvel --version says $version" test "$("$root/usr/bin/tarnvel" --version)" = "tarnvel $version"

# ---------------------------------------------------------------------------
# The package's own test (debian/tests) on the programs and examples of the root.
if (cd "$scratch" && AUTOPKGTEST_TMP=$scratch TARNVEL_ROOT=$root PATH="$root/usr/bin:$PATH" \
      sh "$package_dir/source/debian/tests/example-station") >"$scratch/example.log" 2>&1; then
  pass "debian/tests/example-station: $(tail -1 "$scratch/example.log")"
else
  cat "$scratch/example.log"
  fail "debian/tests/example-station"
fi

# ---------------------------------------------------------------------------
if dpkg_root -r tarnvel >"$scratch/remove.log" 2>&1; then
  pass "dpkg --root remove tarnvel"
else
  cat "$scratch/remove.log"
  fail "dpkg --root remove tarnvel"
fi
check "tarnvel is no longer installed in the root" \
  test -z "$(dpkg-query --root="$root" -W -f='${db:Status-Status}' tarnvel 2>/dev/null | grep -vx 'not-installed\|config-files')"
left=$(while read -r path; do [ -e "$root$path" ] && echo "$path"; done <<<"$listed" | tr '\n' ' ')
check "no file of the package is left${left:+ ($left)}" test -z "$left"
check "/usr/share/doc/tarnvel is gone" test ! -e "$root/usr/share/doc/tarnvel"

# ---------------------------------------------------------------------------
after=$(machine_state)
change=$(diff <(echo "$before") <(echo "$after"))
check "what this machine has installed is as it was${change:+:
$change}" test -z "$change"
finish
