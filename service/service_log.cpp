#include "service.h"

#include <stdarg.h>
#include <stdio.h>

void service_log(const char *format, ...) // NOLINT(cert-dcl50-cpp): printf-style, checked by its format attribute
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    /* The player's output may be a pipe: a line must not wait in a buffer. */
    fflush(stdout);
}
