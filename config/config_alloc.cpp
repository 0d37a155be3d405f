/*
 * Routes cfg_alloc through one replaceable function, with malloc when none is set.
 */
#include "config_store.h"

#include <stdlib.h>

static CfgAllocFn cfg_allocator = nullptr;

void cfg_set_allocator(CfgAllocFn alloc) { cfg_allocator = alloc; }

void *cfg_alloc(size_t size) { return cfg_allocator ? cfg_allocator(size) : malloc(size); }
