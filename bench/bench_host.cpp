// The benchmark is the player: the host functions the plug-in calls, doing nothing
// beyond what a player must (the track texts are constant).
#include "bench.h"
#include "host_api.h"

struct TrackInfo {
    const char *artist;
    const char *title;
};

static ConfigStore bench_config;
static TrackInfo bench_track = {"Bench Artist", "Bench Title"};

void bench_host_init(const char *password)
{
    cfg_init_store(&bench_config);
    cfg_set_key_value(&bench_config, "kezsrv.Password", password);
}

extern "C" {
ConfigStore *kez_core_get_config(void) { return &bench_config; }
int kez_core_play(void) { return 0; }
int kez_core_next(void) { return 0; }
int kez_core_previous(void) { return 0; }
int kez_core_quit(void) { return 0; }
TrackInfo *kez_core_get_current_trackinfo_ref(void) { return &bench_track; }
const char *trackinfo_get_artist(TrackInfo *track) { return track->artist; }
const char *trackinfo_get_title(TrackInfo *track) { return track->title; }
}
