#!/usr/bin/env bash
# Installs the pinned TypeScript SDK client (npm ci, from the lock file) into
# WORKDIR and runs the interoperability test against QNL. Exit code 77 (a
# skip) only when npm cannot reach its registry; any other failure fails.
#
# run.sh SOURCEDIR WORKDIR QNL
set -euo pipefail
src=$1 work=$2 qnl=$3
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (scripts/deps installs it)" >&2
    exit 1
  fi
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
cp "$src/package.json" "$src/package-lock.json" "$src/interop.mjs" "$work/"
stamp="$work/node_modules/.quenlith-package-lock.json"
if ! cmp -s "$src/package-lock.json" "$stamp"; then
  npm_options=(--no-audit --no-fund --prefer-offline --fetch-timeout=60000 --fetch-retries=1)
  if ! (cd "$work" && npm ci "${npm_options[@]}"); then
    if ! (cd "$work" && npm ping --fetch-timeout=30000 --fetch-retries=0 >/dev/null 2>&1); then
      echo "SKIPPED: npm cannot reach its registry, so the MCP TypeScript SDK client was not installed" >&2
      exit 77
    fi
    echo "npm ci failed although the registry answers" >&2
    exit 1
  fi
  cp "$src/package-lock.json" "$stamp"
fi
exec node "$work/interop.mjs" "$qnl"
