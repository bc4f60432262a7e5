/*
 * Fixes glibc's mmap and trim thresholds; on other C libraries it does nothing.
 */
#include "Alocador.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void PreparaAlocador() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}
