/* kez-player's playlist and playback state: a stand-in for a real player.
 *
 * The state sits behind one mutex, because the plug-in's service thread calls in;
 * no function here blocks beyond that lock. Each change prints one console line.
 */
#ifndef KEZ_PLAYER_H
#define KEZ_PLAYER_H

#include <string>
#include <vector>

struct TrackInfo {
    std::string artist;
    std::string title;
};

/* Reads an M3U playlist: "#EXTINF:secs,Artist - Title" names the entry after it; an
 * entry without one is titled by its file name. False when the file cannot be read. */
bool playlist_read_m3u(const char *path, std::vector<TrackInfo> *tracks);
std::vector<TrackInfo> playlist_builtin(void);

/* Takes the playlist (not empty), stopped at its first track; prints that state. */
void player_load(std::vector<TrackInfo> tracks);
void player_play_pause(void);
void player_next(void);     /* stays on the last track */
void player_previous(void); /* stays on the first track */
/* The current track; it stays valid while the playlist is loaded. */
TrackInfo *player_current(void);

/* kez_core_quit writes one byte to this descriptor (non-blocking); -1 ignores it. */
void player_set_quit_fd(int fd);
void player_request_quit(void);

#endif
