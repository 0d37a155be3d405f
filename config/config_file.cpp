#include "config_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static bool cfg_is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static bool cfg_is_line_end(int c) { return c == '\r' || c == '\n'; }

int cfg_read_stream(ConfigStore *store, FILE *stream)
{
    char key[CFG_MAX_TEXT + 1];
    char value[CFG_MAX_TEXT + 1];
    int result = 0;

    for (int c = getc(stream); c != EOF; c = getc(stream)) {
        /* Blank space and comment lines before an entry. */
        while (cfg_is_blank(c) || c == '#') {
            if (c == '#') {
                while (c != EOF && !cfg_is_line_end(c))
                    c = getc(stream);
            }
            c = getc(stream);
        }
        if (c == EOF)
            break;

        /* Key; the character after a full key is dropped unless it ends the key anyway. */
        size_t key_len = 0;
        while (c != EOF && !cfg_is_blank(c) && c != '=' && key_len < CFG_MAX_TEXT) {
            key[key_len++] = static_cast<char>(c);
            c = getc(stream);
        }
        /* Separator: up to and including the next "=", across line ends if need be. */
        while (c != EOF && c != '=')
            c = getc(stream);

        /* Value: leading spaces and tabs skipped; an over-long value loses the rest of its line. */
        c = getc(stream);
        while (c == ' ' || c == '\t')
            c = getc(stream);
        size_t value_len = 0;
        while (c != EOF && !cfg_is_line_end(c)) {
            if (value_len < CFG_MAX_TEXT)
                value[value_len++] = static_cast<char>(c);
            c = getc(stream);
        }

        /* A failed read is no end of file: store nothing made from it. */
        if (ferror(stream))
            return -1;
        key[key_len] = '\0';
        value[value_len] = '\0';
        if (key[0] != '\0') {
            int stored = cfg_set_key_value(store, key, value);
            if (stored != 0 && result == 0)
                result = stored;
        }
        if (c == EOF)
            break;
    }
    return ferror(stream) ? -1 : result;
}

int cfg_read_file(ConfigStore *store, const char *path)
{
    FILE *stream = fopen(path, "re");
    if (!stream)
        return -1;
    int result = cfg_read_stream(store, stream);
    fclose(stream);
    return result;
}

static int cfg_write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t written = write(fd, data, len);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return -1;
        data += written;
        len -= static_cast<size_t>(written);
    }
    return 0;
}

int cfg_write_file(const ConfigStore *store, const char *path)
{
    /* Owner-only: the client's file holds its password. An existing file keeps its mode. */
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        printf("config: Failed opening %s for write access.\n", path);
        fflush(stdout);
        return -1;
    }
    for (int32_t i = 0; i < store->count; ++i) {
        /* Stored texts hold at most CFG_MAX_TEXT characters each, so every line fits whole. */
        char line[2 * CFG_MAX_TEXT + 3];
        int len = snprintf(line, sizeof line, "%s=%s\n", store->keys[i], store->values[i]);
        if (len < 0 || cfg_write_all(fd, line, static_cast<size_t>(len)) != 0) {
            puts("config: ERROR: Failed writing configuration file.");
            fflush(stdout);
            close(fd);
            return -1;
        }
    }
    close(fd);
    return 0;
}

int cfg_file_readable(const char *path)
{
    FILE *stream = fopen(path, "re");
    if (!stream)
        return -1;
    fclose(stream);
    return 0;
}

char *cfg_home_path(const char *name)
{
    const char *home = getenv("HOME");
    if (!home)
        return nullptr;
    size_t len = strlen(home) + 1 + strlen(name);
    char *path = static_cast<char *>(cfg_alloc(len + 1));
    if (path)
        snprintf(path, len + 1, "%s/%s", home, name);
    return path;
}
