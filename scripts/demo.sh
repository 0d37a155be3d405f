#!/bin/sh
# A short session of the whole product: kez-player with the kezsrv plug-in, driven
# by kez-cli from a fresh home directory. Usage: demo.sh BIN_DIR
set -eu
bin=$(cd "${1:?usage: demo.sh BIN_DIR}" && pwd)
work=$(mktemp -d /tmp/kez-demo-XXXXXX)
player_pid=
cleanup() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null && wait "$player_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

printf 'kezsrv.Password=demo-secret\n' >"$work/player.conf"
cat >"$work/playlist.m3u" <<'M3U'
#EXTM3U
#EXTINF:245,Kraftwerk - Computer Love
computer-love.flac
#EXTINF:371,Brian Eno - An Ending (Ascent)
an-ending.flac
#EXTINF:213,Boards of Canada - Roygbiv
roygbiv.flac
M3U

shown=0
show_player() { # prints the player's lines that are new since the last call
    sleep 0.2
    total=$(wc -l <"$work/player.log")
    [ "$total" -gt "$shown" ] && tail -n +"$((shown + 1))" "$work/player.log" | sed 's/^/    player | /'
    shown=$total
}
cli() {
    printf '\n$ kez-cli %s\n' "$1"
    status=0
    HOME="$work/home" "$bin/kez-cli" "$1" >"$work/reply" || status=$?
    sed "s/^/    output | /" "$work/reply"
    [ -n "$(tail -c 1 "$work/reply")" ] && echo "    (no line end)"
    echo "    status $status"
    show_player
}

echo "== Starting kez-player with the plug-in, a password and a playlist of three tracks"
"$bin/kez-player" --plugin "$bin/kezsrv.so" --config "$work/player.conf" --playlist "$work/playlist.m3u" \
    >"$work/player.log" 2>&1 &
player_pid=$!
for _ in $(seq 50); do
    grep -q "kezsrv: Socket created." "$work/player.log" && break
    sleep 0.1
done
show_player
if grep -q "unavailable" "$work/player.log"; then
    echo "Port 4680 is taken by another program; stop it and try again." >&2
    exit 1
fi

echo
echo "== First run of kez-cli: it writes a configuration template"
mkdir -p "$work/home"
cli h
sed 's/^/    file   | /' "$work/home/.config/kez/kez-cli.conf"
echo "== The user sets the player's password in that file"
printf 'Host=127.0.0.1\nPassword=demo-secret\n' >"$work/home/.config/kez/kez-cli.conf"

for command in h t n t p l t x; do
    cli "$command"
done

for _ in $(seq 50); do
    kill -0 "$player_pid" 2>/dev/null || break
    sleep 0.1
done
wait "$player_pid" && player_status=0 || player_status=$?
player_pid=
show_player
echo
echo "== kez-player exited with status $player_status"
