// Makes the configuration module's allocations fail after a number of successes.
#ifndef KEZ_ALLOC_SEAM_H
#define KEZ_ALLOC_SEAM_H

#include "config_store.h"

#include <stdlib.h>

inline int alloc_successes_left = -1; // -1: never fail

inline void *alloc_counting(size_t size)
{
    if (alloc_successes_left == 0)
        return nullptr;
    if (alloc_successes_left > 0)
        --alloc_successes_left;
    return malloc(size);
}

// Lets `successes` allocations through, then fails every one until destroyed.
class FailingAllocations {
public:
    explicit FailingAllocations(int successes)
    {
        alloc_successes_left = successes;
        cfg_set_allocator(alloc_counting);
    }
    ~FailingAllocations()
    {
        cfg_set_allocator(nullptr);
        alloc_successes_left = -1;
    }
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;
};

#endif
