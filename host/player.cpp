/*
 * Keeps a playlist, a position in it and a playback state, and reports changes on the console
 * without playing any sound. player_load must come first, since the state line indexes the track
 * list unchecked. The public functions take the one mutex and print while holding it, so lines
 * appear in the order of the changes. The static helpers must not lock, because std::mutex is not
 * recursive.
 */
#include "player.h"

#include <stdio.h>
#include <unistd.h>

#include <mutex>

enum class PlayState { STOPPED, PLAYING, PAUSED };

static std::mutex player_lock;
static std::vector<TrackInfo> player_tracks;
static size_t player_index = 0;
static PlayState player_state = PlayState::STOPPED;
static int player_quit_fd = -1;

static const char *player_state_name(PlayState state)
{
    switch (state) {
    case PlayState::PLAYING: return "playing";
    case PlayState::PAUSED: return "paused";
    case PlayState::STOPPED: break;
    }
    return "stopped";
}

/* With the lock held. */
static void player_print_state(void)
{
    const TrackInfo &track = player_tracks[player_index];
    printf("kez-player: %s %zu/%zu: %s - %s\n", player_state_name(player_state), player_index + 1, player_tracks.size(),
           track.artist.c_str(), track.title.c_str());
    fflush(stdout);
}

static void player_say(const char *line)
{
    puts(line);
    fflush(stdout);
}

void player_load(std::vector<TrackInfo> tracks)
{
    std::lock_guard<std::mutex> hold(player_lock);
    player_tracks = std::move(tracks);
    player_index = 0;
    player_state = PlayState::STOPPED;
    player_print_state();
}

void player_play_pause(void)
{
    std::lock_guard<std::mutex> hold(player_lock);
    // Both STOPPED and PAUSED go to PLAYING; only player_load sets STOPPED again.
    player_state = player_state == PlayState::PLAYING ? PlayState::PAUSED : PlayState::PLAYING;
    player_print_state();
}

void player_next(void)
{
    std::lock_guard<std::mutex> hold(player_lock);
    // Adding to the index avoids size() - 1, which would wrap on an empty list. With 3 tracks,
    // index 2 stops here.
    if (player_index + 1 >= player_tracks.size()) {
        player_say("kez-player: already at the last track.");
        return;
    }
    ++player_index;
    player_print_state();
}

void player_previous(void)
{
    std::lock_guard<std::mutex> hold(player_lock);
    if (player_index == 0) {
        player_say("kez-player: already at the first track.");
        return;
    }
    --player_index;
    player_print_state();
}

TrackInfo *player_current(void)
{
    std::lock_guard<std::mutex> hold(player_lock);
    // The pointer outlives the lock: changing track leaves the elements in place, but another
    // player_load would invalidate it.
    return player_tracks.empty() ? nullptr : &player_tracks[player_index];
}

void player_set_quit_fd(int fd)
{
    std::lock_guard<std::mutex> hold(player_lock);
    player_quit_fd = fd;
}

void player_request_quit(void)
{
    std::lock_guard<std::mutex> hold(player_lock);
    player_say("kez-player: quit requested.");
    if (player_quit_fd >= 0) {
        // Zero is no signal's number, so the waiting thread can tell a request from a signal.
        const unsigned char why = 0;
        ssize_t ignored = write(player_quit_fd, &why, 1);
        (void)ignored;
    }
}
