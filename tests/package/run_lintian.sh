#!/usr/bin/env bash
# lintian on the built package: no error and no warning. Overrides, where
# any are needed, live in debian/ with a one-line reason each.
#
# run_lintian.sh PACKAGE_DIR
set -uo pipefail
package_dir=$1
. "$(dirname "$0")/../support/tap.sh"
need lintian

changes=$(ls "$package_dir"/*.changes 2>/dev/null | head -1)
if [ -z "$changes" ]; then
  fail "a .changes file in $package_dir (package.build did not run?)"
  finish
fi
if out=$(lintian --fail-on error,warning --display-info "$changes" 2>&1); then
  pass "lintian finds no error and no warning"
else
  fail "lintian finds no error and no warning"
fi
# Root is how CI runs; lintian's remark on it is no finding.
grep -v '^running with root privileges' <<<"$out" || true
finish
