#include "config_store.h"

#include <stdlib.h>
#include <string.h>

/* A copy of text cut to CFG_MAX_TEXT characters, or null when memory runs out. */
static char *cfg_copy_text(const char *text)
{
    size_t len = strnlen(text, CFG_MAX_TEXT);
    char *copy = static_cast<char *>(cfg_alloc(len + 1));
    if (copy) {
        memcpy(copy, text, len);
        copy[len] = '\0';
    }
    return copy;
}

/* Index of the entry whose key equals the key cut as storing cuts it, or -1. */
static int cfg_find(const ConfigStore *store, const char *key)
{
    for (int32_t i = 0; i < store->count; ++i) {
        if (strncmp(store->keys[i], key, CFG_MAX_TEXT) == 0)
            return i;
    }
    return -1;
}

void cfg_init_store(ConfigStore *store) { store->count = 0; }

int cfg_set_key_value(ConfigStore *store, const char *key, const char *value)
{
    int index = cfg_find(store, key);
    if (index < 0 && (store->count < 0 || store->count >= CFG_MAX_ENTRIES))
        return -1;

    /* Both copies exist before anything is released, so a failure leaves the entry whole. */
    char *new_key = cfg_copy_text(key);
    char *new_value = cfg_copy_text(value);
    if (!new_key || !new_value) {
        free(new_key);
        free(new_value);
        return -2;
    }

    if (index >= 0) {
        free(store->keys[index]);
        free(store->values[index]);
    } else {
        index = store->count++;
    }
    store->keys[index] = new_key;
    store->values[index] = new_value;
    return 0;
}

int cfg_add_key_if_absent(ConfigStore *store, const char *key, const char *value)
{
    if (cfg_has_key(*store, key))
        return 0;
    return cfg_set_key_value(store, key, value) == 0 ? 1 : 0;
}

int cfg_has_key(ConfigStore store, const char *key) { return cfg_find(&store, key) >= 0 ? 1 : 0; }

char *cfg_get_key_value(ConfigStore store, const char *key)
{
    int index = cfg_find(&store, key);
    return index >= 0 ? store.values[index] : nullptr;
}

void cfg_release_store(ConfigStore *store)
{
    for (int32_t i = 0; i < store->count; ++i) {
        free(store->keys[i]);
        free(store->values[i]);
    }
    store->count = -1;
}
