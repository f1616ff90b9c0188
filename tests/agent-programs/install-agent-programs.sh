#!/bin/sh
# Installs the pinned agent programs into a folder of the test build, once: a later run with the
# same versions only checks them. Their own install scripts are not run; the programs come from the
# platform packages npm picks, linked into <folder>/bin under their command names. Offline, or
# without npm, the registration tests skip with a clear message.
# Usage: install-agent-programs.sh <folder> <npm> <package@version>...
mkdir -p "$1" || exit 1
folder="$(cd "$1" && pwd)"
npm="$2"
shift 2
stamp="$folder/installed-versions"
wanted="$*"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -x "$folder/bin/claude" ] &&
  [ -x "$folder/bin/codex" ]; then
  echo "Agent programs present: $wanted"
  exit 0
fi
rm -f "$stamp"
if ! npm_config_update_notifier=false "$npm" install --prefix "$folder" --no-audit --no-fund --save-exact \
  --ignore-scripts --prefer-offline --loglevel=error "$@"; then
  echo "Skipped: the agent programs could not be installed from npm (offline?)"
  exit 0
fi
mkdir -p "$folder/bin"
# Claude Code's command is its platform package's program (its own install script would link it).
claude=""
for candidate in "$folder"/node_modules/@anthropic-ai/claude-code-linux-*/claude; do
  if [ -x "$candidate" ] && [ -z "$claude" ]; then claude="$candidate"; fi
done
if [ -z "$claude" ] || [ ! -x "$folder/node_modules/.bin/codex" ]; then
  echo "Skipped: npm installed no agent program for this platform"
  exit 0
fi
ln -sf "$claude" "$folder/bin/claude"
ln -sf "$folder/node_modules/.bin/codex" "$folder/bin/codex"
printf '%s' "$wanted" >"$stamp"
echo "Agent programs installed: $wanted"
