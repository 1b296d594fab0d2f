#!/usr/bin/env bash
# The layers' one direction of dependency, checked on every run: each folder
# includes only from the folders below it.
#   media, cli      nothing of ours
#   pc              media
#   the program     (show, picture, sound) the PC's program's view only
#   the PC's board  (its headers include pc/internal.h) only inside src/pc and
#                   in the tests, which link kelvra_pc_internal
#   hosts           pc, media, cli, and their own folder
#   tools           anything below, but only the two entries name the show
set -euo pipefail
cd "$(dirname "$0")/.."
failed=0

# Prints the includes of files under $1 that do not match the allowed pattern $2.
check() {
  local where=$1 allowed=$2
  local bad
  bad=$(grep -rnE '^#include "' "$where" --include='*.h' --include='*.cpp' | grep -vE "#include \"($allowed)\"" || true)
  if [ -n "$bad" ]; then
    echo "FAIL: $where reaches past its layer:"
    echo "$bad"
    failed=1
  fi
}

check src/media 'media/[^"]+'
check src/cli 'cli/[^"]+'
check src/pc 'pc/[^"]+|media/[^"]+|vga_font_data\.h'
for program in src/show src/picture src/sound; do
  check "$program" 'pc/(program_view|types|program)\.h|show/[^"]+|picture/[^"]+|sound/[^"]+'
done
check src/hosts/headless 'hosts/headless/[^"]+|pc/[^"]+|media/[^"]+|cli/[^"]+'
# The desktop writes its sessions in the headless host's key-script format.
check src/hosts/sdl 'hosts/sdl/[^"]+|hosts/headless/key_script\.h|pc/[^"]+|media/[^"]+|cli/[^"]+|show/(show|globals)\.h|kelvra_icon\.h'

# The show is named by the two entries and by the tool's authoring code
# (which reads and writes the show's own files), nowhere else above it.
named=$(grep -rlE '#include "(show|picture|sound)/' src/hosts tools/kelvra_tool |
  grep -vE '^(src/hosts/sdl/main\.cpp|tools/kelvra_tool/main\.cpp)$' || true)
if [ -n "$named" ]; then
  echo "FAIL: only the two main() functions may name the show; also:"
  echo "$named"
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
# SDL only in the desktop host.
sdl=$(grep -rlE '#include <SDL' src tools | grep -v '^src/hosts/sdl/' || true)
if [ -n "$sdl" ]; then
  echo "FAIL: SDL outside src/hosts/sdl:"
  echo "$sdl"
  failed=1
fi
[ $failed -eq 0 ] && echo "ok: every layer includes only from below"
exit $failed
