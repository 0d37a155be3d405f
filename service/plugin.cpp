/*
 * Connects the exported entry points to the service thread's start and stop; default visibility
 * lets dlsym find them even in a build that hides symbols.
 */
#include "frontend.h"
#include "service.h"

#define KEZ_EXPORT __attribute__((visibility("default")))

static const FrontendDescriptor KEZSRV_DESCRIPTOR = {
    "kezsrv", get_name, init, shut_down, {nullptr, nullptr, nullptr, nullptr}};

KEZ_EXPORT const FrontendDescriptor *kez_register_frontend(void) { return &KEZSRV_DESCRIPTOR; }

KEZ_EXPORT const char *get_name(void) { return "Kez Srv v1"; }

KEZ_EXPORT int init(void) { return service_start(); }

KEZ_EXPORT int shut_down(void) { return service_stop(); }
