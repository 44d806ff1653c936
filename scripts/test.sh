#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

setup
build_all

log "native tests (ctest)"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)")

log "page tests (vitest)"
(cd "$ROOT/ui" && VESKO_BIN="$BUILD_DIR/tools/vesko" VESKO_SERVER_BIN="$BUILD_DIR/server/vesko-server" npm test --silent)

log "page types (tsc)"
(cd "$ROOT/ui" && npm run typecheck --silent)
