// Bytes -> reader -> store -> writer -> reader: the store must hold sound entries,
// and what the writer writes must read back to the very same entries.
#include "config_store.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char fuzz_path[64];

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Memory-backed where there is such a folder: the writer runs on every input.
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    snprintf(fuzz_path, sizeof fuzz_path, "%s/kez-config-fuzz-%d.conf", dir, static_cast<int>(getpid()));
    return 0;
}

static void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The reader only ever makes entries the writer can write back: a key without blank
// space, "=" or a leading "#"; a value without a line end or leading blank.
static bool round_trips(const ConfigStore &store)
{
    for (int32_t i = 0; i < store.count; ++i) {
        const char *key = store.keys[i];
        const char *value = store.values[i];
        if (key[0] == '\0' || key[0] == '#' || strpbrk(key, " \t\r\n=") || strpbrk(value, "\r\n") || value[0] == ' ' ||
            value[0] == '\t')
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char empty[1];
    FILE *in = size ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fmemopen(empty, 1, "rb");
    if (!in)
        return 0;
    ConfigStore first;
    cfg_init_store(&first);
    int result = cfg_read_stream(&first, in);
    fclose(in);
    check(result == 0 || result == -1);
    check(first.count >= 0 && first.count <= CFG_MAX_ENTRIES);
    for (int32_t i = 0; i < first.count; ++i)
        check(strlen(first.keys[i]) <= CFG_MAX_TEXT && strlen(first.values[i]) <= CFG_MAX_TEXT);
    check(round_trips(first));

    check(cfg_write_file(&first, fuzz_path) == 0);
    ConfigStore second;
    cfg_init_store(&second);
    check(cfg_read_file(&second, fuzz_path) == 0); // distinct keys, at most a store's worth
    check(second.count == first.count);
    for (int32_t i = 0; i < first.count; ++i)
        check(strcmp(first.keys[i], second.keys[i]) == 0 && strcmp(first.values[i], second.values[i]) == 0);
    cfg_release_store(&first);
    cfg_release_store(&second);
    unlink(fuzz_path);
    return 0;
}
