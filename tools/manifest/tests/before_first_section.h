/* A header that declares an export before its first section. */
ZARVIK_API void zarvik_TOO_EARLY(uint8_t card);

/* ---- Things ------------------------------------------------------------------------------ */

ZARVIK_API void zarvik_GOOD(uint8_t card);
