// The test executable plays the player: it exports the host functions the plug-in
// calls, records each call with the thread it came on, and can hold an action
// until the test lets it go.
#ifndef KEZ_FAKE_HOST_H
#define KEZ_FAKE_HOST_H

#include "config_store.h"

#include <pthread.h>

#include <string>
#include <vector>

struct TrackInfo {
    const char *artist;
    const char *title;
};

struct HostCall {
    std::string name;
    pthread_t thread;
};

// Forgets the calls, the configuration and the track; fake_host_clear_calls only the calls.
void fake_host_reset();
void fake_host_clear_calls();
ConfigStore *fake_host_config();
void fake_host_set_track(const char *artist, const char *title);
std::vector<HostCall> fake_host_calls();
std::vector<std::string> fake_host_call_names();

// While held, play/next/previous/quit record their call and then wait (bounded) for release.
void fake_host_hold_actions(bool hold);
// Waits until `count` calls have been recorded; false when time runs out.
bool fake_host_wait_for_calls(size_t count, int timeout_ms);
void fake_host_release_actions();

#endif
