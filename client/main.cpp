#include "client.h"
#include "protocol.h"

#include <stdio.h>
#include <stdlib.h>

static int client_run(int argc, char **argv, const char *host, const char *password, char *buffer)
{
    /* An empty command would send no bytes and leave both sides waiting. */
    if (argc < 2 || argv[1][0] == '\0') {
        const char *name = argc > 0 ? argv[0] : "kez-cli";
        printf("Usage: %s <command> [parameters]\n", name);
        printf("Use \"%s h\" for a list of available commands.\n", name);
        return CLIENT_USAGE;
    }
    if (!buffer)
        return CLIENT_USAGE;
    return client_exchange(host, password, argv[1], buffer);
}

int main(int argc, char **argv)
{
    char *buffer = static_cast<char *>(malloc(PROTO_BUFFER_SIZE));
    ConfigStore store;
    const char *host = nullptr;
    const char *password = nullptr;

    /* The settings come first: a broken configuration is reported even without a command. */
    int status = client_load_settings(&store, &host, &password);
    if (status == CLIENT_CONTINUE)
        status = client_run(argc, argv, host, password, buffer);
    cfg_release_store(&store);
    free(buffer);
    return status;
}
