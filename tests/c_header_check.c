/* The public header compiles as C99 and links as C. */
#include "zarvik.h"

#include <stdio.h>

int main(void) {
    uint32_t bits = FtoDW(1.0f);
    int32_t version = zarvik_GET_VERSION();
    printf("version %d, bits %08x\n", (int)version, (unsigned)bits);
    return (version == 1799 && bits == 0x3F800000u && nZarvik == 0) ? 0 : 1;
}
