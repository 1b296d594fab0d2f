#!/usr/bin/env bash
# The layers' one direction of dependency, checked on every run: each folder
# that holds code includes only from the folders below it, and every such
# folder is checked.
#   files, cli      nothing of ours
#   media           files
#   format          nothing of ours (the show's files as data)
#   tools/build     media, files: the generators of the VGA font and the
#                   icon run before the PC is built
#   pc              media, format
#   the program     (show, picture, sound, program) the PC's program's view,
#                   format and the program's own state; picture and sound
#                   never include the show driver
#   the PC's board  (its headers include pc/internal.h) only inside src/pc and
#                   in the tests, which link kelvra_pc_internal
#   hosts           pc, media, cli, format, files, and their own folder; the key
#                   scripts (hosts/keys) for the headless host and the
#                   desktop's SDL-free parts (hosts/desktop), which the
#                   window (hosts/sdl) and the web page (hosts/web) build on;
#                   the page's entry also runs the tool's check of a folder
#   tools/authoring the layers below the hosts, and of the program only the
#                   fade-in's step and the play order, so that what the tool
#                   says of a show agrees with the show
#   tools/recording the headless host and the key scripts, and below
#   tools/kelvra_tool authoring, recording, the headless host, the desktop's
#                   show folder (the web command names it as the window does)
#                   and below; its
#                   main.cpp alone names the show
#   bench, fuzz     what they measure or try: the tool's libraries, the
#                   hosts without a window, the PC's host view, and the show
#                   as a program to run (show/show.h)
#   tests           everything but the window (hosts/sdl), which is a
#                   program, not a library
# The program's state (program/state.h) is the program's alone.
set -euo pipefail
cd "$(dirname "$0")/.."
failed=0
checked=()

# Prints the includes of files under $1 that do not match the allowed pattern $2.
check() {
  local where=$1 allowed=$2
  checked+=("$where")
  local bad
  bad=$(grep -rnE '^#include "' "$where" --include='*.h' --include='*.cpp' | grep -vE "#include \"($allowed)\"" || true)
  if [ -n "$bad" ]; then
    echo "FAIL: $where reaches past its layer:"
    echo "$bad"
    failed=1
  fi
}

check src/files 'files/[^"]+'
check src/media 'media/[^"]+|files/[^"]+'
check src/cli 'cli/[^"]+'
check src/format 'format/[^"]+'
check src/pc 'pc/[^"]+|media/[^"]+|format/[^"]+|vga_font_data\.h'
program_base='pc/(program_view|types|program)\.h|format/[^"]+|program/state\.h'
check src/program "$program_base"
check src/show "$program_base|show/[^\"]+|picture/[^\"]+|sound/[^\"]+"
check src/picture "$program_base|picture/[^\"]+"
check src/sound "$program_base|sound/[^\"]+"
# The key scripts' text, which every host reads or writes.
check src/hosts/keys 'hosts/keys/[^"]+|pc/[^"]+|files/[^"]+'
check src/hosts/headless 'hosts/headless/[^"]+|hosts/keys/[^"]+|pc/[^"]+|media/[^"]+|files/[^"]+|cli/[^"]+|format/[^"]+'
# The desktop's parts without SDL (none of the window's or the headless
# host's), and the window on them.
check src/hosts/desktop 'hosts/desktop/[^"]+|hosts/keys/[^"]+|pc/[^"]+|media/[^"]+|cli/[^"]+|format/[^"]+|files/[^"]+'
check src/hosts/sdl 'hosts/sdl/[^"]+|hosts/desktop/[^"]+|pc/[^"]+|media/[^"]+|cli/[^"]+|format/[^"]+|files/[^"]+|show/show\.h|kelvra_icon\.h'
# The web page's host on the window's parts; its entry (main.cpp) names the
# show and the check, so that the page says of a folder what the tool says.
check src/hosts/web 'hosts/web/[^"]+|hosts/desktop/[^"]+|hosts/keys/[^"]+|pc/[^"]+|media/[^"]+|format/[^"]+|files/[^"]+|show/show\.h|authoring/show_check\.h'
entry_only=$(grep -lE '#include "(show/show|authoring/show_check)\.h"' src/hosts/web/*.h src/hosts/web/*.cpp | grep -v '^src/hosts/web/main\.cpp$' || true)
if [ -n "$entry_only" ]; then
  echo "FAIL: only the web page's entry may name the show and the check:"
  echo "$entry_only"
  failed=1
fi

# Above the hosts. The PC's headers here are its public ones: the board's
# are checked for everywhere below.
below='pc/[^"]+|media/[^"]+|format/[^"]+|files/[^"]+|cli/[^"]+'
check tools/build 'media/[^"]+|files/[^"]+'
check tools/authoring "authoring/[^\"]+|$below|picture/show_picture\\.h|sound/sequencer\\.h|vga_font_data\\.h"
check tools/recording "recording/[^\"]+|hosts/(headless|keys)/[^\"]+|$below"
check tools/kelvra_tool "kelvra_tool/[^\"]+|authoring/[^\"]+|recording/[^\"]+|hosts/(headless|keys|desktop)/[^\"]+|$below|show/show\\.h"
check bench "authoring/[^\"]+|recording/[^\"]+|hosts/(headless|keys|desktop)/[^\"]+|$below|show/show\\.h"
check fuzz "authoring/[^\"]+|hosts/(headless|keys)/[^\"]+|$below|show/show\\.h|small_show\\.h"
check tests "(program|show|picture|sound|hosts/(keys|headless|desktop|web)|authoring|recording|kelvra_tool)/[^\"]+|$below|[a-z_]+\\.h"

# Every folder that holds code is checked above (a new one must be given its
# place in the layers).
unchecked=$(find src tools bench fuzz tests -name '*.cpp' -o -name '*.h' | sed 's|/[^/]*$||' | sort -u |
  while read -r dir; do
    covered=0
    for where in "${checked[@]}"; do
      [ "$dir" = "$where" ] || [ "${dir#"$where"/}" != "$dir" ] && covered=1
    done
    [ $covered -eq 1 ] || echo "$dir"
  done)
if [ -n "$unchecked" ]; then
  echo "FAIL: folders whose includes nothing checks (give each its allowed pattern):"
  echo "$unchecked"
  failed=1
fi

# The pacing arithmetic is for hosts without threads too (a browser's).
threaded=$(grep -nE '#include <(thread|mutex|condition_variable|future)>|#include "hosts/' src/hosts/desktop/pacing.h || true)
if [ -n "$threaded" ]; then
  echo "FAIL: hosts/desktop/pacing.h must stay free of threads and of other host headers:"
  echo "$threaded"
  failed=1
fi

# The show is named by the three entries and, as above, by the tool's authoring
# code, the benchmarks and the fuzzers; nowhere else above it.
named=$(grep -rlE '#include "(show|picture|sound)/' src/hosts tools/kelvra_tool tools/recording |
  grep -vE '^(src/hosts/sdl/main\.cpp|src/hosts/web/main\.cpp|tools/kelvra_tool/main\.cpp)$' || true)
if [ -n "$named" ]; then
  echo "FAIL: only the three entries may name the show; also:"
  echo "$named"
  failed=1
fi
# The program's state is included by the program and by its own tests (which
# set the menu's choice and read the buffers), nowhere else.
state=$(grep -rlE --include='*.cpp' --include='*.h' '#include "program/' src tools tests bench fuzz |
  grep -vE '^src/(show|picture|sound|program)/|^tests/((show|picture|sound)_[a-z_]+|soak)_test\.cpp$' || true)
if [ -n "$state" ]; then
  echo "FAIL: program/state.h is the program's own:"
  echo "$state"
  failed=1
fi
# The show's early end is private to the show driver and its loaders.
private=$(grep -rl --include='*.cpp' --include='*.h' '#include "show/early_end.h"' src tools tests | grep -v '^src/show/' || true)
if [ -n "$private" ]; then
  echo "FAIL: show/early_end.h is private to src/show:"
  echo "$private"
  failed=1
fi
# The board inside the PC is seen only by the PC itself and by the targets
# that link kelvra_pc_internal (the tests); hosts, tools, benchmarks and
# fuzzers use its host's view.
board=$(grep -rl --include='*.h' '#include "pc/internal.h"' src/pc | sed 's|^src/||' | sort)
[ -n "$board" ] || { echo "FAIL: no board headers found under src/pc"; failed=1; }
board_pattern=$(echo "$board" | sed 's/[.]/\\./g' | paste -sd'|')
inside=$(grep -rnE --include='*.cpp' --include='*.h' "#include \"($board_pattern)\"" src tools bench fuzz tests |
  grep -vE '^(src/pc|tests)/' || true)
if [ -n "$inside" ]; then
  echo "FAIL: the PC's board reached from outside the PC and its tests (use pc/host_view.h):"
  echo "$inside"
  failed=1
fi
# The browser only in the web page's host.
browser=$(grep -rlE --include='*.h' --include='*.cpp' '#include <emscripten' src tools tests | grep -vE '^(src/hosts/web/|tests/web/)' || true)
if [ -n "$browser" ]; then
  echo "FAIL: emscripten outside src/hosts/web and its tests:"
  echo "$browser"
  failed=1
fi
# SDL only in the desktop host.
sdl=$(grep -rlE '#include <SDL' src tools | grep -v '^src/hosts/sdl/' || true)
if [ -n "$sdl" ]; then
  echo "FAIL: SDL outside src/hosts/sdl:"
  echo "$sdl"
  failed=1
fi
[ $failed -eq 0 ] && echo "ok: every layer includes only from below"
exit $failed
