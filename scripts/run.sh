#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

setup
build_all

log "the world of the factory config:"
"$BUILD_DIR/tools/vesko" world "$ROOT/config" | node -e '
  let text = "";
  process.stdin.on("data", (d) => (text += d)).on("end", () => {
    const world = JSON.parse(text);
    for (const s of world.systems)
      console.log(`  ${s.name.padEnd(22)} ${s.planetSlugs.length} bodies  at [${s.pos.map((v) => v.toFixed(2)).join(", ")}]`);
  });'
log "started: build/tools/vesko world config (the desktop window is not built yet)"
