/*
 * Answers one connection at a time on a background thread that shares the listening socket with
 * the start and stop calls.
 */
#include "bench.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

static int reference_listener = -1;
static std::thread reference_thread;

// Runs until accept fails. The password is only borrowed, so its text must outlive the thread.
static void reference_serve(const char *password)
{
    char buffer[PROTO_BUFFER_SIZE];
    size_t password_len = strlen(password);
    for (;;) {
        int conn = accept(reference_listener, nullptr, nullptr);
        if (conn < 0)
            return; // the listener was shut down
        send(conn, PROTO_BANNER, PROTO_BANNER_LEN, MSG_NOSIGNAL);
        ssize_t got = recv(conn, buffer, PROTO_MAX_RECEIVE, 0);
        // Length and bytes must both match, so a mere prefix is refused; one receive is taken as
        // the whole password.
        bool ok = got == static_cast<ssize_t>(password_len) && memcmp(buffer, password, password_len) == 0;
        send(conn, ok ? "1" : "0", 1, MSG_NOSIGNAL);
        if (ok && recv(conn, buffer, PROTO_MAX_RECEIVE, 0) > 0)
            send(conn, REPLY_HELP, sizeof REPLY_HELP - 1, MSG_NOSIGNAL);
        close(conn);
    }
}

bool reference_server_start(int port, const char *password)
{
    reference_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a new run bind the port while connections of an earlier one linger in TIME_WAIT.
    int reuse = 1;
    setsockopt(reference_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(reference_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(reference_listener, 5) != 0)
        return false;
    reference_thread = std::thread(reference_serve, password);
    return true;
}

void reference_server_stop()
{
    shutdown(reference_listener, SHUT_RDWR); // ends the blocking accept
    if (reference_thread.joinable())
        reference_thread.join();
    // Closed only after the join, when the thread can no longer be using the descriptor.
    close(reference_listener);
}
