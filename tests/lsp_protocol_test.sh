#!/usr/bin/env bash
# The language server at the protocol level (tests/lsp_protocol.py): framing,
# errors, every request, edits and saves, clients that vanish.
#   tests/lsp_protocol_test.sh BUILD_DIR
set -u
bin=$(cd "${1:?usage: lsp_protocol_test.sh BUILD_DIR}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$src/tests/lsp_protocol.py" "$bin/vex" "$src/examples/sample" "$work"
status=$?
[ $status -ne 0 ] && { echo "server log:"; tail -40 "$work/server.log"; }
exit $status
