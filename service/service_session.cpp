#include "host_api.h"
#include "protocol.h"
#include "service.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

/* How long a client may stay silent before its receive counts as empty. */
static const int SERVICE_RECEIVE_TIMEOUT_MS = 5000;

static void service_send(int conn, const char *data, size_t len)
{
    /* A client that went away must not take the player down with SIGPIPE. */
    (void)send(conn, data, len, MSG_NOSIGNAL);
}

/* Receives one message into buffer with a NUL after it; 0 when the peer closed,
 * the receive failed, the client stayed silent too long or the service is stopping. */
static size_t service_receive(int conn, char *buffer, int wake_fd)
{
    struct pollfd waits[2] = {{conn, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready;
    do
        ready = poll(waits, 2, SERVICE_RECEIVE_TIMEOUT_MS);
    while (ready < 0 && errno == EINTR);

    ssize_t got = 0;
    if (ready > 0 && waits[1].revents == 0)
        got = recv(conn, buffer, PROTO_MAX_RECEIVE, 0);
    size_t len = got > 0 ? static_cast<size_t>(got) : 0;
    buffer[len] = '\0';
    return len;
}

/* Equal only at the same length; the time taken does not depend on where they differ. */
static bool service_password_matches(const char *received, size_t received_len, const char *password)
{
    size_t password_len = strlen(password);
    unsigned char difference = received_len != password_len;
    for (size_t i = 0; i < received_len; ++i)
        difference |= static_cast<unsigned char>(received[i] ^ (i < password_len ? password[i] : 0));
    return difference == 0;
}

static void service_send_track(int conn)
{
    TrackInfo *track = kez_core_get_current_trackinfo_ref();
    const char *artist = trackinfo_get_artist(track);
    const char *title = trackinfo_get_title(track);
    char text[PROTO_TRACK_SIZE];
    snprintf(text, PROTO_TRACK_LIMIT, "%s - %s", artist ? artist : "", title ? title : "");
    service_send(conn, text, strlen(text));
}

/* Sends the command's reply, then carries out its action while the connection is still open. */
static void service_dispatch(int conn, char command)
{
    if (command == CMD_TRACK) {
        service_send_track(conn);
        return;
    }
    const char *reply = proto_reply(command);
    if (!reply)
        return;
    service_send(conn, reply, strlen(reply));
    switch (command) {
    case CMD_PLAY: kez_core_play(); break;
    case CMD_NEXT: kez_core_next(); break;
    case CMD_PREVIOUS: kez_core_previous(); break;
    case CMD_QUIT: kez_core_quit(); break;
    default: break;
    }
}

void service_serve(int conn, const char *password, char *buffer, int wake_fd)
{
    service_send(conn, PROTO_BANNER, PROTO_BANNER_LEN);

    size_t got = service_receive(conn, buffer, wake_fd);
    if (got == 0) {
        service_log("kezsrv: Client authentication failed.\n");
        return;
    }
    bool accepted = password && service_password_matches(buffer, got, password);
    char verdict = accepted ? PROTO_VERDICT_ACCEPTED : PROTO_VERDICT_REFUSED;
    service_send(conn, &verdict, 1);
    if (!accepted) {
        service_log("kezsrv: Client authentication failed.\n");
        return;
    }

    if (service_receive(conn, buffer, wake_fd) == 0)
        return;
    service_log("kezsrv: Command received: \"%s\"\n", buffer);
    if (strncmp(buffer, PROTO_STOP_PREFIX, PROTO_STOP_PREFIX_LEN) == 0)
        service_running.store(false);
    service_dispatch(conn, buffer[0]);
}
