/* A header whose export takes a parameter of a type that no kind of the manifest describes. */
/* ---- Things ------------------------------------------------------------------------------ */

ZARVIK_API void zarvik_GOOD(uint8_t card);
ZARVIK_API void zarvik_TAKES_A_STRUCT(uint8_t card, struct zarvik_thing* thing);
