#include "client.h"
#include "protocol.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    char *buffer = static_cast<char *>(malloc(PROTO_BUFFER_SIZE));
    ConfigStore store;
    const char *host = nullptr;
    const char *password = nullptr;

    int status = client_load_settings(&store, &host, &password);
    if (status != CLIENT_CONTINUE) {
        if (status == CLIENT_TEMPLATE)
            cfg_release_store(&store);
        return status;
    }

    /* An empty command would send no bytes and leave both sides waiting. */
    if (argc < 2 || argv[1][0] == '\0') {
        const char *name = argc > 0 ? argv[0] : "kez-cli";
        printf("Usage: %s <command> [parameters]\n", name);
        printf("Use \"%s h\" for a list of available commands.\n", name);
        status = CLIENT_USAGE;
    } else if (!buffer) {
        status = CLIENT_USAGE;
    } else {
        status = client_exchange(host, password, argv[1], buffer);
    }
    cfg_release_store(&store);
    free(buffer);
    return status;
}
