#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed service units pass systemd-analyze verify.
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }
scratch=$(mktemp -d /tmp/pictova-units-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch cmake --install "$build" --component pictova >/dev/null
DESTDIR=$scratch cmake --install "$build" --component netlume-serve >/dev/null
units=$(find "$scratch" -name '*.service')
[ -n "$units" ] || { echo "FAIL: no units installed"; exit 1; }
# verify wants the binaries the units name where they name them: point it at
# the build's programs through a copy of each unit with the build's paths.
for unit in $units; do
  name=$(basename "$unit")
  sed -e "s|ExecStart=[^ ]*/pictova |ExecStart=$build/app/pictova |" \
    -e "s|ExecStart=[^ ]*/netlume-serve |ExecStart=$build/netlume/serve/netlume-serve |" \
    "$unit" >"$scratch/$name"
  [ "$name" = "pictova@.service" ] && cp "$scratch/$name" "$scratch/pictova@demo.service"
done
out=$(systemd-analyze verify --man=no "$scratch/pictova@demo.service" \
  "$scratch/netlume-serve.service" 2>&1) || { echo "$out"; echo "FAIL: verify"; exit 1; }
# Without a running manager verify warns about its own environment; a
# complaint about the units themselves names them.
if echo "$out" | grep -E 'pictova@|netlume-serve' | grep -v 'Failed to connect'; then
  echo "FAIL: systemd-analyze found problems"
  exit 1
fi
echo "units verify"
