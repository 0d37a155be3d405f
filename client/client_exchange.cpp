/*
 * Carries one command to the service over a fresh TCP connection and turns the outcome into an
 * exit status. Receives and sends strictly alternate, and a bad banner or verdict ends the
 * exchange before the command goes out. The caller's buffer is reused for each answer, so an
 * answer must be dealt with before the next receive.
 */
#include "client.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

/* Connecting and each receive wait at most this long for the service. */
static const int CLIENT_WAIT_SECONDS = 10;

// Takes dotted IPv4 text, not host names; -1 means unusable text or a failed connect.
static int client_connect(int fd, const char *host)
{
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(REMOTE_PORT);
    if (inet_aton(host, &address.sin_addr) == 0)
        return -1;

    /* Linux bounds a blocking connect by the send time-out; receives by their own. */
    struct timeval limit = {CLIENT_WAIT_SECONDS, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address);
}

static void client_send(int fd, const char *text)
{
    /* A failed send shows in the receive after it. */
    (void)send(fd, text, strlen(text), MSG_NOSIGNAL);
}

static int client_talk(int fd, const char *host, const char *password, const char *command, char *buffer)
{
    ssize_t got = recv(fd, buffer, PROTO_MAX_RECEIVE, 0);
    // One receive must hold the whole banner. The cast keeps the comparison signed; otherwise the
    // -1 of a time-out would pass as a huge length.
    if (got < static_cast<ssize_t>(PROTO_BANNER_LEN) || memcmp(buffer, PROTO_BANNER, PROTO_BANNER_LEN) != 0) {
        printf("kez-cli: ERROR: No valid answer from %s.\n", host);
        return CLIENT_UNREACHABLE;
    }

    client_send(fd, password);
    got = recv(fd, buffer, PROTO_MAX_RECEIVE, 0);
    if (got <= 0 || buffer[0] != PROTO_VERDICT_ACCEPTED) {
        puts("Invalid password.");
        return CLIENT_REFUSED;
    }

    client_send(fd, command);
    got = recv(fd, buffer, PROTO_MAX_RECEIVE, 0);
    // Zero is no error here: the service closed without a reply, and the command counts as done.
    if (got < 0) {
        printf("kez-cli: ERROR: No valid answer from %s.\n", host);
        return CLIENT_UNREACHABLE;
    }
    /* Exactly as received, without a line end. */
    for (ssize_t done = 0; done < got;) {
        // write may take only a part: 100 of 250 bytes leaves 150 for the next round.
        ssize_t written = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
        if (written <= 0)
            break;
        done += written;
    }
    return CLIENT_DONE;
}

int client_exchange(const char *host, const char *password, const char *command, char *buffer)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return CLIENT_USAGE;
    int reuse = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);

    int status;
    if (client_connect(fd, host) != 0) {
        printf("kez-cli: ERROR: Cannot connect to %s.\n", host);
        status = CLIENT_UNREACHABLE;
    } else {
        status = client_talk(fd, host, password, command, buffer);
    }
    close(fd);
    return status;
}
