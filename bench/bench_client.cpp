/*
 * Plays the client side of one exchange over loopback, checking each answer byte for byte before
 * the next step is sent.
 */
#include "bench.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// TCP may deliver an answer in pieces, so this loops until exactly `want` bytes are in; an early
// close or an error gives false.
static bool bench_read(int fd, char *into, size_t want)
{
    size_t have = 0;
    while (have < want) {
        ssize_t got = recv(fd, into + have, want - have, 0);
        if (got <= 0)
            return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

bool bench_exchange(int port, const char *password)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char buffer[PROTO_BUFFER_SIZE];
    const size_t help_len = sizeof REPLY_HELP - 1;
    // The chain stops at the first wrong step. The last receive must return 0, so extra bytes
    // after the help text fail too.
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
              bench_read(fd, buffer, PROTO_BANNER_LEN) && memcmp(buffer, PROTO_BANNER, PROTO_BANNER_LEN) == 0 &&
              send(fd, password, strlen(password), MSG_NOSIGNAL) > 0 && bench_read(fd, buffer, 1) && buffer[0] == '1' &&
              send(fd, "h", 1, MSG_NOSIGNAL) == 1 && bench_read(fd, buffer, help_len) &&
              memcmp(buffer, REPLY_HELP, help_len) == 0 && recv(fd, buffer, 1, 0) == 0;
    close(fd);
    return ok;
}
