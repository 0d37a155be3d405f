/* The functions kez-player offers its plug-ins, under their plain names. */
#include "host_api.h"
#include "player.h"

// Static storage starts out zeroed, so count is 0 and the store is already empty before
// cfg_init_store runs.
static ConfigStore host_config;

ConfigStore *kez_core_get_config(void) { return &host_config; }

int kez_core_play(void)
{
    player_play_pause();
    return 0;
}

int kez_core_next(void)
{
    player_next();
    return 0;
}

int kez_core_previous(void)
{
    player_previous();
    return 0;
}

int kez_core_quit(void)
{
    player_request_quit();
    return 0;
}

TrackInfo *kez_core_get_current_trackinfo_ref(void) { return player_current(); }

// Null track, as from an empty playlist, gives null; the text otherwise belongs to the track's own
// string.
const char *trackinfo_get_artist(TrackInfo *track) { return track ? track->artist.c_str() : nullptr; }

const char *trackinfo_get_title(TrackInfo *track) { return track ? track->title.c_str() : nullptr; }
