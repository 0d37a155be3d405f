// The reference one-shot client: the same exchange as kez-cli and nothing else
// (no configuration file, no checks). Usage: ref-client PASSWORD COMMAND
#include "protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 1;
    char buffer[PROTO_BUFFER_SIZE];
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(REMOTE_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 5;
    if (recv(fd, buffer, PROTO_MAX_RECEIVE, 0) < 8)
        return 5;
    send(fd, argv[1], strlen(argv[1]), 0);
    if (recv(fd, buffer, PROTO_MAX_RECEIVE, 0) < 1 || buffer[0] != '1')
        return 6;
    send(fd, argv[2], strlen(argv[2]), 0);
    ssize_t got = recv(fd, buffer, PROTO_MAX_RECEIVE, 0);
    if (got > 0 && write(STDOUT_FILENO, buffer, static_cast<size_t>(got)) < 0)
        return 1;
    close(fd);
    return 0;
}
