/* The public header compiles as C99 and links as C. */
#include <stdio.h>

#include "zarvik.h"

int main(void) {
    uint32_t bits = FtoDW(1.0f);
    int32_t version = zarvik_GET_VERSION();
    int32_t library_version = zarvikx_VERSION();
    printf("version %d, library version %d, bits %08x\n", (int)version, (int)library_version,
           (unsigned)bits);
    return (version == 1799 && library_version == ZARVIK_VERSION && bits == 0x3F800000u &&
            nZarvik == 0)
               ? 0
               : 1;
}
