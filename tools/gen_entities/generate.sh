#!/usr/bin/env bash
# Regenerates cloud/html_entities_table.inc. Needs Node and the npm registry;
# the build itself does not.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/package.json" "$work/"
(cd "$work" && npm install --no-audit --no-fund --silent)
node "$here/gen_entities.mjs" "$work/node_modules" "$here/../../cloud/html_entities_table.inc"
