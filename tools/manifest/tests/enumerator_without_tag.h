/* A header whose codes are in an enum without a tag. */
/* ---- Things ------------------------------------------------------------------------------ */

enum {
    ZARVIK_THING_NONE = 0, /* no thing */
};

ZARVIK_API void zarvik_GOOD(uint8_t card);
