# Sourced first by each window test: again_in_xvfb NUMBER SECONDS SCRIPT
# ARGS... runs the script again inside an X server of its own, for at most
# SECONDS, and does not come back. Inside it (KELVRA_E2E_IN_X set) it does
# nothing.
#
# NUMBER is the display number to start from: two `xvfb-run -a` started
# together can take the same one, and the first to end takes the display
# with it, so each test starts from its own. -noreset: a server that resets
# as its last client leaves refuses the next kelvra, started a moment later.
again_in_xvfb() {
  [ -z "${KELVRA_E2E_IN_X:-}" ] || return 0
  local number=$1 seconds=$2
  shift 2
  exec timeout "$seconds" xvfb-run -a -n "$number" -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
    env KELVRA_E2E_IN_X=1 bash "$@"
}
