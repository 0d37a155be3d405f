/*
 * Acts as the player for plug-in tests: the exported functions note their name and thread in a
 * shared list and hand back prepared data. The test thread waits on that list through a condition
 * variable, and an action can in turn block until the test releases it. The usual order is to
 * reset, arm the hold, trigger the command, wait for its call and then release.
 */
#include "fake_host.h"

#include "host_api.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex lock;
std::condition_variable changed;
std::vector<HostCall> calls;
bool hold = false;
bool released = false;
ConfigStore config{};
TrackInfo track{"Artist", "Title"};

void record(const char *name)
{
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back({name, pthread_self()});
    changed.notify_all();
}

int action(const char *name)
{
    // Recording comes first because record takes the same non-recursive mutex, and because the
    // test must see the call while the action is still waiting.
    record(name);
    std::unique_lock<std::mutex> guard(lock);
    // The predicate ignores wake-ups caused by record and returns at once if the release came
    // first. The 10 s limit keeps a test that fails before releasing from hanging.
    if (hold)
        changed.wait_for(guard, std::chrono::seconds(10), [] { return released; });
    return 0;
}

} // namespace

void fake_host_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    hold = false;
    released = false;
    cfg_release_store(&config);
    cfg_init_store(&config);
    track = {"Artist", "Title"};
}

void fake_host_clear_calls()
{
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
}

ConfigStore *fake_host_config() { return &config; }

void fake_host_set_track(const char *artist, const char *title)
{
    std::lock_guard<std::mutex> guard(lock);
    // Just the pointers are kept, so the caller's texts must outlive the last reply that uses
    // them.
    track = {artist, title};
}

std::vector<HostCall> fake_host_calls()
{
    std::lock_guard<std::mutex> guard(lock);
    // Returns a copy made under the lock, so a test can walk it while the service thread adds
    // calls.
    return calls;
}

std::vector<std::string> fake_host_call_names()
{
    std::vector<std::string> names;
    for (const HostCall &call : fake_host_calls())
        names.push_back(call.name);
    return names;
}

void fake_host_hold_actions(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    hold = on;
    // Without clearing this, the release given for one command would let the next held action
    // straight through.
    released = false;
}

bool fake_host_wait_for_calls(size_t count, int timeout_ms)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [count] { return calls.size() >= count; });
}

void fake_host_release_actions()
{
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
}

extern "C" {
ConfigStore *kez_core_get_config(void)
{
    record("get_config");
    return &config;
}
int kez_core_play(void) { return action("play"); }
int kez_core_next(void) { return action("next"); }
int kez_core_previous(void) { return action("previous"); }
int kez_core_quit(void) { return action("quit"); }
TrackInfo *kez_core_get_current_trackinfo_ref(void)
{
    record("track");
    return &track;
}
const char *trackinfo_get_artist(TrackInfo *info)
{
    record("artist");
    return info->artist;
}
const char *trackinfo_get_title(TrackInfo *info)
{
    record("title");
    return info->title;
}
}
