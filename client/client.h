/* kez-cli: sends one command to the remote-control service and prints the reply.
 *
 * Exit statuses, each failure with one line on standard output. */
#ifndef KEZ_CLIENT_H
#define KEZ_CLIENT_H

#include "config_store.h"

enum ClientStatus {
    CLIENT_DONE = 0,        /* the command was sent and the exchange ended */
    CLIENT_USAGE = 1,       /* no command; or no buffer or socket */
    CLIENT_TEMPLATE = 2,    /* no configuration file: a template was written (or failed to be) */
    CLIENT_NO_HOME = 3,     /* HOME is not set */
    CLIENT_BAD_CONFIG = 4,  /* the configuration cannot be read or its settings are unusable */
    CLIENT_UNREACHABLE = 5, /* no connection, or no valid answer in time */
    CLIENT_REFUSED = 6,     /* the password was refused or no verdict came */
    CLIENT_CONTINUE = -1,   /* internal: go on with the next step */
};

/* Fills the store with the defaults and the user's file over them; writes the
 * template when there is no file. CLIENT_CONTINUE when the settings are usable,
 * and then *host and *password point into the store. */
int client_load_settings(ConfigStore *store, const char **host, const char **password);

/* The whole exchange with the service at host; `buffer` holds PROTO_BUFFER_SIZE bytes.
 * CLIENT_DONE, CLIENT_USAGE (no socket), CLIENT_UNREACHABLE or CLIENT_REFUSED. */
int client_exchange(const char *host, const char *password, const char *command, char *buffer);

#endif
