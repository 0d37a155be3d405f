// One connection of the service: the bytes a client sends as password and command,
// against the serving code over a socket pair, with a stand-in host. Every answer
// must be exactly the protocol's, and the actions must follow the verdict.
#include "host_api.h"
#include "protocol.h"
#include "service.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

struct TrackInfo {
    const char *artist;
    const char *title;
};

static ConfigStore fuzz_config;
static TrackInfo fuzz_track = {"Artist", nullptr};
static int fuzz_actions = 0;
static const char FUZZ_PASSWORD[] = "secret";

extern "C" {
ConfigStore *kez_core_get_config(void) { return &fuzz_config; }
int kez_core_play(void) { return ++fuzz_actions; }
int kez_core_next(void) { return ++fuzz_actions; }
int kez_core_previous(void) { return ++fuzz_actions; }
int kez_core_quit(void) { return ++fuzz_actions; }
TrackInfo *kez_core_get_current_trackinfo_ref(void) { return &fuzz_track; }
const char *trackinfo_get_artist(TrackInfo *track) { return track->artist; }
const char *trackinfo_get_title(TrackInfo *track) { return track->title; }

int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout)) // the console lines are not under test here
        return 1;
    cfg_init_store(&fuzz_config);
    return 0;
}
}

static void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

static std::string receive_record(int fd)
{
    char record[4096];
    ssize_t got = recv(fd, record, sizeof record, MSG_DONTWAIT);
    return got > 0 ? std::string(record, static_cast<size_t>(got)) : std::string();
}

// Input: one byte giving the password's length, the password, then the command.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t password_len = data[0] < size - 1 ? data[0] : size - 1;
    std::string password(reinterpret_cast<const char *>(data) + 1, password_len);
    std::string command(reinterpret_cast<const char *>(data) + 1 + password_len, size - 1 - password_len);

    // Message boundaries are kept, so each of the service's receives gets one message.
    int pair[2];
    check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
    if (!password.empty())
        send(pair[0], password.data(), password.size(), 0);
    if (!password.empty() && !command.empty())
        send(pair[0], command.data(), command.size(), 0);
    shutdown(pair[0], SHUT_WR);

    char buffer[PROTO_BUFFER_SIZE];
    fuzz_actions = 0;
    service_running.store(true);
    service_serve(pair[1], FUZZ_PASSWORD, buffer, -1);

    // Read before closing the service's end: unread input there would reset the pair.
    check(receive_record(pair[0]) == PROTO_BANNER);
    std::string verdict = receive_record(pair[0]);
    std::string reply = receive_record(pair[0]);
    check(receive_record(pair[0]).empty());
    close(pair[1]);
    close(pair[0]);

    bool accepted = password == FUZZ_PASSWORD;
    check(verdict == (password.empty() ? "" : accepted ? "1" : "0"));
    std::string received = command.substr(0, PROTO_MAX_RECEIVE);
    received = received.substr(0, strlen(received.c_str()));
    std::string expected;
    int expected_actions = 0;
    if (accepted && !command.empty()) {
        char first = command[0];
        if (first == CMD_TRACK)
            expected = "Artist - ";
        else if (proto_reply(first))
            expected = proto_reply(first);
        expected_actions = first == CMD_PLAY || first == CMD_NEXT || first == CMD_PREVIOUS || first == CMD_QUIT;
    }
    check(reply == expected);
    check(fuzz_actions == expected_actions);
    bool stop = accepted && received.compare(0, PROTO_STOP_PREFIX_LEN, PROTO_STOP_PREFIX) == 0;
    check(service_running.load() == !stop);
    return 0;
}
