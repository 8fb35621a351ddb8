#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the installed tree as a
# sysop meets it. The lists that the manual page must cover (failure codes,
# error places, control-file keys) are read from the sources, so the page has
# to follow the program.
#
# check_install.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail

cmake=$1 build_dir=$2 source_dir=$3 version=$4

# man's sandbox refuses the shared memory that a preloaded libfaketime asks
# for (the suite is also run under other dates), and man then fails.
export MAN_DISABLE_SECCOMP=1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnvel-install-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

. "$(dirname "$0")/../support/tap.sh"

# Words of a set, one a line, sorted, for comparing two sets.
sorted() { tr ' ' '\n' | grep . | sort -u; }
# The words of set A that are not in set B.
missing_from() { comm -23 <(sorted <<<"$1") <(sorted <<<"$2") | tr '\n' ' '; }

# ---------------------------------------------------------------------------
if ! "$cmake" --install "$build_dir" --prefix "$prefix" >"$scratch/install.out" 2>&1; then
  cat "$scratch/install.out"
  fail "cmake --install into a scratch prefix"
  finish
fi
pass "cmake --install into a scratch prefix"

page=$prefix/share/man/man1/tarnvel.1
examples=$prefix/share/doc/tarnvel/examples
station=$examples/station

check "bin/tarnvel is installed and executable" test -x "$prefix/bin/tarnvel"
check "share/man/man1/tarnvel.1 is installed" test -f "$page"
check "share/doc/tarnvel/README.md is installed" cmp -s "$source_dir/README.md" "$prefix/share/doc/tarnvel/README.md"
# The companions: each with a manual page that renders cleanly.
for tool in tarnvel-view tarnvel-check tarnvel-stats; do
  check "bin/$tool is installed and executable" test -x "$prefix/bin/$tool"
  tool_page=$prefix/share/man/man1/$tool.1
  check "share/man/man1/$tool.1 is installed" test -f "$tool_page"
  [ -f "$tool_page" ] || continue
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$tool_page" 2>&1 >/dev/null; groff -man -ww -z "$tool_page" 2>&1)
  check "$tool.1 renders without warnings${warnings:+: $warnings}" test -z "$warnings"
  check "$tool.1 has a NAME line whatis(1) can index" grep -qF ": \"$tool - " <(lexgrog "$tool_page" 2>&1)
  check "$tool --version says $version" test "$("$prefix/bin/$tool" --version)" = "$tool $version"
done
for file in qrelay.ctl qrelay.usr qrelay.lst qrelay.bbs; do
  check "example station has $file" test -f "$station/$file"
done
for file in systemd/tarnvel.service systemd/tarnvel.timer systemd/tarnvel.sysusers cron/tarnvel.crontab \
            logrotate/tarnvel debian/crashmail.prefs debian/fbb.conf debian/bbs.sys debian/forward.sys \
            debian/binkd.cfg debian/qrelay.ctl debian/tarnvel-hand-packet \
            debian/tarnvel-list-packet; do
  check "examples/$file is installed" test -f "$examples/$file"
done

# Every file of the source example station arrives unchanged.
differing=""
while IFS= read -r -d '' file; do
  relative=${file#"$source_dir/examples/station/"}
  cmp -s "$file" "$station/$relative" || differing+=" $relative"
done < <(find "$source_dir/examples/station" -type f -print0)
check "example station installed whole${differing:+; missing or changed:$differing}" test -z "$differing"

# ---------------------------------------------------------------------------
# The installed program runs on a copy of the installed example station (a run
# deletes its inputs).
run_dir=$scratch/station
cp -r "$station" "$run_dir"
(cd "$run_dir" && LC_ALL=C "$prefix/bin/tarnvel" >"$scratch/console" 2>"$scratch/errors")
status=$?
if [ "$status" -eq 0 ] && [ ! -s "$scratch/errors" ] &&
   grep -qF "Tarnvel v$version  RELEASE VERSION" "$scratch/console"; then
  pass "installed tarnvel runs the example station: banner, status 0, no report"
else
  cat -v "$scratch/console" "$scratch/errors"
  fail "installed tarnvel runs the example station (status $status)"
fi

# ---------------------------------------------------------------------------
# The manual page renders without a single warning and is found where man looks.
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -z "$warnings" ]; then pass "man -l renders the page without warnings"; else
  echo "$warnings"
  fail "man -l renders the page without warnings"
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -z "$warnings" ]; then pass "groff -ww finds nothing to warn about"; else
  echo "$warnings"
  fail "groff -ww finds nothing to warn about"
fi
check "man finds the page in the prefix's share/man" \
  test "$(MANPATH="$prefix/share/man" man -w tarnvel 2>/dev/null)" = "$page"
check "the NAME line is one whatis(1) can index" \
  grep -qF ': "tarnvel - ' <(lexgrog "$page" 2>&1)
check "the page names version $version" grep -q "^\.TH TARNVEL 1 .*\"Tarnvel $version\"" "$page"

rendered=$(MANWIDTH=80 LC_ALL=C man -l "$page" 2>/dev/null | col -b)
headings=$(grep -E '^[A-Z]' <<<"$rendered")
for heading in NAME SYNOPSIS DESCRIPTION FILES "CONTROL FILE" "EXIT STATUS" DIAGNOSTICS \
               ENVIRONMENT EXAMPLES "SEE ALSO"; do
  check "the page has the section $heading" grep -qx "$heading" <<<"$headings"
done

# The tags of the .TP paragraphs of one section of the page source: the first
# word of the line after each .TP, without its font macro.
section_tags() {
  awk -v want="$1" '
    /^\.SH/ { name = $0; sub(/^\.SH +/, "", name); gsub(/"/, "", name); in_section = (name == want); next }
    in_section && /^\.TP/ { take = 1; next }
    in_section && take { take = 0; sub(/^\.[A-Z]+ +/, ""); gsub(/"/, ""); split($0, word, /[ \\]/); print word[1] }
  ' "$page" | tr '\n' ' '
}

# Every failure code the program can exit with is a tag of EXIT STATUS, and
# the section lists no code the program does not have.
codes=$(awk '/^namespace code \{/ { on = 1; next } on && /^\}/ { on = 0 }
             on && match($0, /= *[0-9]+;/) { v = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", v); print v }' \
          "$source_dir/src/ground/fatal_error.h" | tr '\n' ' ')
listed=$(section_tags "EXIT STATUS")
if [ -z "$codes" ]; then
  fail "failure codes read from src/ground/fatal_error.h (none found: has its namespace code moved?)"
else
  gaps=$(missing_from "0 $codes" "$listed")
  check "EXIT STATUS lists 0 and every failure code ($codes)${gaps:+; missing: $gaps}" test -z "$gaps"
  extra=$(missing_from "$listed" "0 $codes")
  check "EXIT STATUS lists no code the program lacks${extra:+; extra: $extra}" test -z "$extra"
fi

# Every error place above the operation digits (a file's number or a failing
# step) is a tag of DIAGNOSTICS, and no other.
places=$(awk 'match($0, /inline constexpr int k[A-Za-z0-9]+ = *[0-9]+;/) {
                v = substr($0, RSTART, RLENGTH); sub(/.*= */, "", v); sub(/;/, "", v); if (v + 0 >= 10) print v }' \
           "$source_dir/src/ground/locations.h" | tr '\n' ' ')
listed=$(section_tags "DIAGNOSTICS")
if [ -z "$places" ]; then
  fail "error places read from src/ground/locations.h (none found)"
else
  gaps=$(missing_from "$places" "$listed")
  check "DIAGNOSTICS names every error place ($places)${gaps:+; missing: $gaps}" test -z "$gaps"
  extra=$(missing_from "$listed" "$places")
  check "DIAGNOSTICS names no place the program lacks${extra:+; extra: $extra}" test -z "$extra"
fi

# Every control-file key the reader knows is a tag of CONTROL FILE.
# The keys that only switch something on stand in the header.
keys=$(grep -ohE '"[A-Z]+="' "$source_dir/src/station/control_file.cpp" "$source_dir/src/station/control_file.h" |
       tr -d '"' | sort -u | tr '\n' ' ')
listed=$(section_tags "CONTROL FILE")
if [ -z "$keys" ]; then
  fail "control-file keys read from src/station/control_file.cpp and .h (none found)"
else
  gaps=$(missing_from "$keys" "$listed")
  check "CONTROL FILE describes every key ($keys)${gaps:+; missing: $gaps}" test -z "$gaps"
fi

# ---------------------------------------------------------------------------
# The example station is one the program reads as meant: CR LF line ends (a
# bare LF would make a file one long line), every key set, at most 20 setting
# lines.
for file in qrelay.ctl qrelay.usr qrelay.lst qrelay.bbs; do
  [ -f "$station/$file" ] || continue
  check "example $file has CR LF line ends" test "$(LC_ALL=C grep -c -v $'\r$' "$station/$file")" -eq 0
done
if [ -f "$station/qrelay.ctl" ]; then
  setting_lines=$(LC_ALL=C tr -d '\n' <"$station/qrelay.ctl" | tr '\r' '\n' | grep -vc "^'")
  check "example qrelay.ctl has at most 20 setting lines ($setting_lines)" test "$setting_lines" -le 20
  # A key that changes what a station writes may stand as a setting line
  # with the comment quote before it ("'MSGID=YES"), ready to be turned on.
  set_keys=$(LC_ALL=C tr -d '\r' <"$station/qrelay.ctl" | sed "s/^'\([A-Za-z]*=\)/\1/" | grep -v "^'" |
             grep -oE '^[A-Za-z]+=' | tr '[:lower:]' '[:upper:]' | tr '\n' ' ')
  # HOLDFLOW= and PASSWORD= are for Linux tossers and protected links; the
  # example stays the station moved over from DOS, line for line.
  gaps=$(missing_from "$keys" "$set_keys HOLDFLOW= PASSWORD=")
  check "example qrelay.ctl sets or shows every key but HOLDFLOW= and PASSWORD=${gaps:+; missing: $gaps}" \
    test -z "$gaps"
fi

# ---------------------------------------------------------------------------
# The scheduler examples run the installed program. systemd's own check, where
# systemd is at hand, with the installed binary and page put in.
crontab_line=$(grep -vE '^[[:space:]]*(#|$|[A-Z_]+=)' "$examples/cron/tarnvel.crontab" 2>/dev/null)
check "the crontab line has a schedule and runs bin/tarnvel" \
  grep -qE '^([^ ]+ +){5}.*/bin/tarnvel' <<<"$crontab_line"
if command -v systemd-analyze >/dev/null; then
  mkdir "$scratch/units"
  cp "$examples/systemd/tarnvel.service" "$examples/systemd/tarnvel.timer" "$scratch/units/"
  sed -i "s#^ExecStart=[^ ]*/bin/tarnvel#ExecStart=$prefix/bin/tarnvel#" "$scratch/units/tarnvel.service"
  if out=$(MANPATH="$prefix/share/man" systemd-analyze verify "$scratch/units/tarnvel.service" \
             "$scratch/units/tarnvel.timer" 2>&1) && [ -z "$out" ]; then
    pass "systemd-analyze verify accepts the service and the timer"
  else
    echo "$out"
    fail "systemd-analyze verify accepts the service and the timer"
  fi
fi

finish
