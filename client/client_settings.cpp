#include "client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

static const char CLIENT_CONFIG_NAME[] = ".config/kez/kez-cli.conf";

/* First run: the directories and a file of the defaults, for the user to edit. */
static int client_write_template(const ConfigStore *store, const char *path)
{
    printf("kez-cli: No config file found. Creating a config file at %s. Please edit that file and try again.\n", path);
    /* Existing or failing directories show up as the writer's failure, if at all. */
    static const char *const DIRS[] = {".config", ".config/kez"};
    for (const char *name : DIRS) {
        char *dir = cfg_home_path(name);
        if (dir)
            (void)mkdir(dir, 0700);
        free(dir);
    }
    if (cfg_write_file(store, path) != 0)
        puts("kez-cli: ERROR: Unable to create config file.");
    return CLIENT_TEMPLATE;
}

/* Reads the user's file over the defaults; the template only where there is no file at all. */
static int client_read_file(ConfigStore *store, const char *path)
{
    FILE *file = fopen(path, "re");
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR)
            return client_write_template(store, path);
        printf("kez-cli: ERROR: Cannot read config file %s.\n", path);
        return CLIENT_BAD_CONFIG;
    }
    /* A full store or a lack of memory keeps what was stored: Host and Password came first. */
    (void)cfg_read_stream(store, file);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        printf("kez-cli: ERROR: Cannot read config file %s.\n", path);
        return CLIENT_BAD_CONFIG;
    }
    return CLIENT_CONTINUE;
}

static int client_check_settings(const ConfigStore *store, const char **host, const char **password)
{
    *host = cfg_get_key_value(*store, "Host");
    *password = cfg_get_key_value(*store, "Password");
    if (!*host || !*password) {
        puts("kez-cli: ERROR: Invalid configuration.");
        return CLIENT_BAD_CONFIG;
    }
    struct in_addr address;
    if (inet_aton(*host, &address) == 0) {
        printf("kez-cli: ERROR: Host \"%s\" is not a dotted IPv4 address.\n", *host);
        return CLIENT_BAD_CONFIG;
    }
    /* An empty password sends no bytes, and both sides would wait for each other. */
    if ((*password)[0] == '\0') {
        puts("kez-cli: ERROR: Password is empty.");
        return CLIENT_BAD_CONFIG;
    }
    return CLIENT_CONTINUE;
}

int client_load_settings(ConfigStore *store, const char **host, const char **password)
{
    cfg_init_store(store);
    (void)cfg_set_key_value(store, "Host", "127.0.0.1");
    (void)cfg_set_key_value(store, "Password", "changemenowplz");

    if (!getenv("HOME")) {
        puts("kez-cli: ERROR: Cannot find user's home directory.");
        return CLIENT_NO_HOME;
    }
    char *path = cfg_home_path(CLIENT_CONFIG_NAME);
    if (!path)
        return CLIENT_USAGE;
    int status = client_read_file(store, path);
    free(path);
    if (status != CLIENT_CONTINUE)
        return status;
    return client_check_settings(store, host, password);
}
