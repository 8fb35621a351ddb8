#!/usr/bin/env bash
# Installs the built package into this machine as a sysop does, runs its
# autopkgtest on the host, compares what dpkg lists with the install tree of
# the build, and removes it again. Needs root; runs alone (RUN_SERIAL).
#
# install_system.sh PACKAGE_DIR CMAKE BUILD_DIR
set -uo pipefail
package_dir=$1 cmake=$2 build_dir=$3
. "$(dirname "$0")/../support/tap.sh"
need apt-get dpkg dpkg-query autopkgtest man

if [ "$(id -u)" -ne 0 ]; then
  fail "running as root (apt-get install needs it)"
  finish
fi
deb=$(ls "$package_dir"/tarnvel_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "a .deb in $package_dir (package.build did not run?)"
  finish
fi
scratch=$(mktemp -d -t tarnvel-system-XXXXXX) || exit 1
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' tarnvel 2>/dev/null)" = installed ]; }
cleanup() {
  installed && DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarnvel >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
if installed; then
  echo "note: a tarnvel package was installed before this test; it is replaced and removed"
fi
station_before=$(ls -d /var/lib/tarnvel 2>/dev/null)

# ---------------------------------------------------------------------------
if DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$scratch/install.log" 2>&1; then
  pass "apt-get install ./$(basename "$deb")"
else
  cat "$scratch/install.log"
  fail "apt-get install ./$(basename "$deb")"
  finish
fi

# What dpkg lists is what the install tree holds: the files of cmake --install
# with prefix /usr, the manual pages compressed, and Debian's changelog and
# copyright beside the examples.
DESTDIR=$scratch/tree "$cmake" --install "$build_dir" --prefix /usr >/dev/null
expected=$( (cd "$scratch/tree" && find . -type f -o -type l) | sed 's/^\.//; s#^\(/usr/share/man/.*\.[0-9]\)$#\1.gz#'
           printf '%s\n' /usr/share/doc/tarnvel/changelog.gz /usr/share/doc/tarnvel/copyright)
listed=$(dpkg -L tarnvel | while read -r path; do [ -d "$path" ] || echo "$path"; done)
difference=$(diff <(sort <<<"$expected") <(sort <<<"$listed"))
check "dpkg -L lists exactly the install tree${difference:+:
$difference}" test -z "$difference"
missing=$(while read -r path; do [ -e "$path" ] || echo "$path"; done <<<"$listed" | tr '\n' ' ')
check "every listed file is on disk${missing:+ (missing: $missing)}" test -z "$missing"
check "no station was created" test "$(ls -d /var/lib/tarnvel 2>/dev/null)" = "$station_before"
running=$(pgrep -x -l 'tarnvel|tarnvel-view|tarnvel-check' | tr '\n' ' ')
check "nothing was started${running:+ ($running)}" test -z "$running"
for page in tarnvel tarnvel-view tarnvel-check; do
  check "man finds $page(1)" test "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz"
done
version=$(dpkg-query -W -f='${Version}' tarnvel)
check "tarnvel-view --version says $version" test "$(/usr/bin/tarnvel-view --version)" = "tarnvel-view $version"
check "tarnvel-check --version says $version" test "$(/usr/bin/tarnvel-check --version)" = "tarnvel-check $version"

# ---------------------------------------------------------------------------
# The package's own tests (debian/tests), run by autopkgtest on this machine.
if autopkgtest --output-dir "$scratch/autopkgtest" "$deb" "$package_dir/source" -- null \
     >"$scratch/autopkgtest.log" 2>&1; then
  pass "autopkgtest: $(grep -E '^[a-z-]+ +PASS' "$scratch/autopkgtest.log" | tr -s ' ' | tr '\n' ';')"
else
  tail -40 "$scratch/autopkgtest.log"
  fail "autopkgtest of debian/tests"
fi

# ---------------------------------------------------------------------------
if DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tarnvel >"$scratch/remove.log" 2>&1; then
  pass "apt-get remove tarnvel"
else
  cat "$scratch/remove.log"
  fail "apt-get remove tarnvel"
fi
check "tarnvel is no longer installed" test -z "$(dpkg-query -W -f='${db:Status-Status}' tarnvel 2>/dev/null | grep -vx 'not-installed')"
left=$(while read -r path; do [ -e "$path" ] && echo "$path"; done <<<"$listed" | tr '\n' ' ')
check "no file of the package is left${left:+ ($left)}" test -z "$left"
check "/usr/share/doc/tarnvel is gone" test ! -e /usr/share/doc/tarnvel
finish
