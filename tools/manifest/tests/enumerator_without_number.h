/* A header whose enum leaves the number of a code to the compiler. */
/* ---- Things ------------------------------------------------------------------------------ */

enum zarvik_thing_code {
    ZARVIK_THING_NONE = 0, /* no thing */
    ZARVIK_THING_COUNTED,  /* a code without its number */
};

ZARVIK_API void zarvik_GOOD(uint8_t card);
