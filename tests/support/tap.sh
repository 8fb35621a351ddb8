# Shared by the shell checks (install, package): TAP-like lines and a closing count.
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok - $*"; }
fail() { failed=$((failed + 1)); echo "not ok - $*"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
# Fails the test when a tool it needs is missing: never a skip.
need() {
  local tool missing=""
  for tool in "$@"; do command -v "$tool" >/dev/null || missing+=" $tool"; done
  if [ -n "$missing" ]; then
    fail "tools at hand (missing:$missing; script/bootstrap installs them as root)"
    finish
  fi
}
