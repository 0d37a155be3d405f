/* What the plug-in calls in the player that loads it. The plug-in links against
 * nothing that defines these: they are resolved from the player's executable when
 * the plug-in is loaded. All are called from the service thread. */
#ifndef KEZ_HOST_API_H
#define KEZ_HOST_API_H

#include "config_store.h" /* ConfigStore and cfg_get_key_value, as the player offers them */

/* The player's own track information; the plug-in only passes the handle back. */
struct TrackInfo;

extern "C" {
/* The player's configuration; never null. */
ConfigStore *kez_core_get_config(void);
int kez_core_play(void); /* toggles play and pause */
int kez_core_next(void);
int kez_core_previous(void);
int kez_core_quit(void); /* asks the player to terminate */
TrackInfo *kez_core_get_current_trackinfo_ref(void);
const char *trackinfo_get_artist(TrackInfo *track);
const char *trackinfo_get_title(TrackInfo *track);
}

#endif
