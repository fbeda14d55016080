#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the editor needs, builds the editor alone, and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh" penlark
exec "$root/build/app/penlark"
