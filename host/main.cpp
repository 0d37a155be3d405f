/* kez-player: a headless stand-in for the music player. It loads the kezsrv
 * plug-in, offers the functions the plug-in calls, and runs until the plug-in asks
 * it to quit or it receives SIGINT or SIGTERM. */
#include "config_store.h"
#include "frontend.h"
#include "host_api.h"
#include "player.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

struct HostOptions {
    std::string plugin;
    const char *config = nullptr;
    const char *playlist = nullptr;
};

// Read end first, write end second. One byte ends the player's wait: 0 from player_request_quit,
// the signal's number from the handler.
static int host_quit_pipe[2] = {-1, -1};

// Limited to write, which is async-signal-safe; printing and shutting down wait until the main
// thread has read the byte.
static void host_on_signal(int signal_number)
{
    const unsigned char why = static_cast<unsigned char>(signal_number);
    ssize_t ignored = write(host_quit_pipe[1], &why, 1);
    (void)ignored;
}

/* kezsrv.so beside the program (a build tree), else in the installed plug-in folder. */
static std::string host_default_plugin(void)
{
    char self[PATH_MAX];
    // readlink adds no NUL, so only the returned length tells where the path ends.
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (len > 0) {
        dir.assign(self, static_cast<size_t>(len));
        // Cuts from the last slash on: /opt/bin/kez-player leaves /opt/bin.
        dir.erase(dir.find_last_of('/'));
    }
    std::string beside = dir + "/kezsrv.so";
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    return dir + "/" KEZ_PLUGIN_FROM_BIN "/kezsrv.so";
}

// Arguments are taken in pairs of name and value, hence the step of two. A name without a value or
// an unknown name gives false, which main turns into the usage text and status 2. A repeated
// option keeps its last value.
static bool host_parse_options(int argc, char **argv, HostOptions *options)
{
    for (int i = 1; i < argc; i += 2) {
        const char *name = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return false;
        if (strcmp(name, "--plugin") == 0)
            options->plugin = value;
        else if (strcmp(name, "--config") == 0)
            options->config = value;
        else if (strcmp(name, "--playlist") == 0)
            options->playlist = value;
        else
            return false;
    }
    // An empty --plugin value ends up here too and selects the default.
    if (options->plugin.empty())
        options->plugin = host_default_plugin();
    return true;
}

static bool host_load_config(const HostOptions &options)
{
    ConfigStore *config = kez_core_get_config();
    cfg_init_store(config);
    // Any non-zero result stops the start, so a file whose entries did not all fit in the store is
    // refused as well as an unreadable one.
    if (options.config && cfg_read_file(config, options.config) != 0) {
        printf("kez-player: ERROR: Cannot read configuration file %s.\n", options.config);
        return false;
    }
    if (!cfg_has_key(*config, "kezsrv.Password"))
        puts("kez-player: No kezsrv.Password configured: every client will be refused.");
    return true;
}

static bool host_load_playlist(const HostOptions &options)
{
    std::vector<TrackInfo> tracks;
    if (!options.playlist) {
        tracks = playlist_builtin();
    } else if (!playlist_read_m3u(options.playlist, &tracks)) {
        printf("kez-player: ERROR: Cannot read playlist %s.\n", options.playlist);
        return false;
    } else if (tracks.empty()) {
        // player_load prints the track at index 0, so an empty list must not get that far.
        printf("kez-player: ERROR: Playlist %s has no tracks.\n", options.playlist);
        return false;
    }
    printf("kez-player: Playlist of %zu tracks (%s).\n", tracks.size(),
           options.playlist ? options.playlist : "built-in");
    // The move gives the tracks away, which is why their number is printed before it.
    player_load(std::move(tracks));
    return true;
}

/* Blocks until kez_core_quit or a signal; returns the signal number, or 0 for quit. */
static int host_wait_for_quit(void)
{
    unsigned char why = 0;
    // A signal caught during the read makes it fail with EINTR, but the handler has written its
    // byte by then, so the next read returns it. Any other failure leaves 0, which counts as a
    // quit request.
    while (read(host_quit_pipe[0], &why, 1) < 0 && errno == EINTR) {
    }
    return why;
}

static int host_run_plugin(const FrontendDescriptor *frontend)
{
    printf("kez-player: Loaded plug-in %s: %s\n", frontend->id, frontend->get_name());
    fflush(stdout);

    /* The service thread inherits a mask without the quit signals, so they reach this thread. */
    sigset_t quit_signals, previous;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit_signals, &previous);
    int started = frontend->init();
    // A quit signal that came while init ran has stayed pending; once delivered here, its byte
    // waits in the pipe for host_wait_for_quit.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started != 0) {
        printf("kez-player: ERROR: The plug-in did not start (%s).\n", strerror(started));
        return 1;
    }

    int signal_number = host_wait_for_quit();
    if (signal_number != 0)
        printf("kez-player: Caught %s, quitting.\n", strsignal(signal_number));
    fflush(stdout);
    /* Here on the player's thread: the service thread cannot wait for itself. */
    frontend->shut_down();
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    HostOptions options;
    if (!host_parse_options(argc, argv, &options)) {
        fprintf(stderr, "Usage: %s [--plugin PATH] [--config FILE] [--playlist FILE]\n", argv[0]);
        return 2;
    }
    // The pipe comes before the handlers and player_set_quit_fd, as both need its write end.
    if (pipe2(host_quit_pipe, O_CLOEXEC) != 0)
        return 1;
    player_set_quit_fd(host_quit_pipe[1]);
    struct sigaction on_quit = {};
    on_quit.sa_handler = host_on_signal;
    sigaction(SIGINT, &on_quit, nullptr);
    sigaction(SIGTERM, &on_quit, nullptr);

    // The configuration and a current track must be in place before the plug-in starts, because
    // its service thread may ask for them.
    if (!host_load_config(options) || !host_load_playlist(options))
        return 1;

    // RTLD_NOW resolves the host functions the plug-in calls at load time, so a missing one is
    // reported here and not at its first call. RTLD_LOCAL keeps the plug-in's short names, such as
    // init, out of the global scope.
    void *plugin = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        printf("kez-player: ERROR: Cannot load plug-in %s: %s\n", options.plugin.c_str(), dlerror());
        return 1;
    }
    using RegisterFn = const FrontendDescriptor *(*)(void);
    auto register_frontend = reinterpret_cast<RegisterFn>(dlsym(plugin, "kez_register_frontend"));
    int status = 1;
    if (!register_frontend)
        printf("kez-player: ERROR: %s is not a kez plug-in.\n", options.plugin.c_str());
    else
        status = host_run_plugin(register_frontend());
    // Unloading unmaps the plug-in's code and descriptor, so it has to follow shut_down, which
    // waits for the service thread.
    dlclose(plugin);
    if (status == 0)
        puts("kez-player: Bye.");
    // Released last, when no plug-in code is left to read the texts.
    cfg_release_store(kez_core_get_config());
    return status;
}
