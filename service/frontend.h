/* The plug-in boundary: the four exports the player looks up in kezsrv.so, and the
 * descriptor it receives. The descriptor and its texts live as long as the plug-in
 * stays loaded and never change. */
#ifndef KEZ_FRONTEND_H
#define KEZ_FRONTEND_H

struct FrontendDescriptor {
    const char *id; /* "kezsrv" */
    const char *(*get_name)(void);
    int (*init)(void);      /* starts the service thread */
    int (*shut_down)(void); /* stops it and waits for it */
    void *unused[4];        /* null */
};

extern "C" {
/* The same descriptor on every call; nothing else happens. */
const FrontendDescriptor *kez_register_frontend(void);
/* "Kez Srv v1" */
const char *get_name(void);
/* 0 when the service thread was started; an errno-style code otherwise (also when it runs already). */
int init(void);
/* Stops the service thread and waits for it: 0 on success; non-zero at once when there is none. */
int shut_down(void);
}

#endif
