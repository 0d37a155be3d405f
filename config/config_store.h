/* Key/value store and its text file.
 *
 * A ConfigStore is a fixed table of up to CFG_MAX_ENTRIES entries. It owns every
 * key and value text of the entries in use; each is a separate allocation of at
 * most CFG_MAX_TEXT characters plus the NUL. Entries keep the order in which their
 * keys were first added. Keys are compared byte for byte on their first
 * CFG_MAX_TEXT characters, the same cut that storing applies.
 *
 * The record is passed by value to lookups, also across the player/plug-in
 * boundary, so its layout is an interface: keep the field order and sizes.
 *
 * Results: 0 success, -1 and -2 the failures each function lists, 1/0 yes/no.
 */
#ifndef KEZ_CONFIG_STORE_H
#define KEZ_CONFIG_STORE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum { CFG_MAX_ENTRIES = 128, CFG_MAX_TEXT = 254 };

struct ConfigStore {
    char *keys[CFG_MAX_ENTRIES];
    char *values[CFG_MAX_ENTRIES];
    int32_t count; /* 0..CFG_MAX_ENTRIES in use; -1 once released */
};

extern "C" {

void cfg_init_store(ConfigStore *store);
/* 0 stored; -1 store full (new key) or released; -2 out of memory, store unchanged. */
int cfg_set_key_value(ConfigStore *store, const char *key, const char *value);
/* 1 when the key was absent and has been stored; 0 otherwise. */
int cfg_add_key_if_absent(ConfigStore *store, const char *key, const char *value);
int cfg_has_key(ConfigStore store, const char *key);
/* The stored value, owned by the store until the entry is replaced or released; or null. */
char *cfg_get_key_value(ConfigStore store, const char *key);
void cfg_release_store(ConfigStore *store);

/* Merges the file's entries into the store. -1 when it cannot be opened or a read
 * fails; otherwise 0 when every entry was stored, else the code of the first
 * entry that failed (-1 full, -2 out of memory). Reading goes on past such failures. */
int cfg_read_file(ConfigStore *store, const char *path);
/* The same reader on an open stream, which the caller keeps and closes; a read
 * error returns -1 and leaves ferror() set. */
int cfg_read_stream(ConfigStore *store, FILE *stream);
/* Writes one "key=value\n" line per entry; a new file gets mode 0600.
 * 0 written; -1 open or write failure, after its console line. */
int cfg_write_file(const ConfigStore *store, const char *path);
/* 0 when the file can be opened for reading, -1 otherwise. */
int cfg_file_readable(const char *path);
/* "$HOME/name" in a new allocation the caller frees; null when HOME is unset
 * or memory runs out. */
char *cfg_home_path(const char *name);

/* Allocation seam: every text the module allocates comes from here.
 * A null function restores malloc. Tests use it to make allocations fail. */
typedef void *(*CfgAllocFn)(size_t size);
void cfg_set_allocator(CfgAllocFn alloc);
void *cfg_alloc(size_t size);
}

#endif
