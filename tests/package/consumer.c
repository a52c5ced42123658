/* A C application of the installed package: the version macros and the loaded library's
 * version, a card registered in slot 1 of vslot's virtual controller that reports its
 * firmware version, and vslot's C interface making that card stop answering and answer
 * again. */
#include <stdio.h>
#include <string.h>
#include <zarvik.h>
#include <zarvik_vslot.h>

#define TEXT_OF(x) #x
/* Two steps are needed: TEXT expands its argument before TEXT_OF turns it into a string.
   TEXT_OF(ZARVIK_VERSION_MAJOR) alone would give the macro's name instead of its number. */
#define TEXT(x) TEXT_OF(x)

int main(void) {
    const char* header_version =
        TEXT(ZARVIK_VERSION_MAJOR) "." TEXT(ZARVIK_VERSION_MINOR) "." TEXT(ZARVIK_VERSION_PATCH);
    uint32_t firmware = 0;
    int failures = 0;

    if (strcmp(header_version, ZARVIK_PACKAGE_VERSION) != 0) {
        printf("header version %s, package version %s\n", header_version, ZARVIK_PACKAGE_VERSION);
        ++failures;
    }
    /* Minor and patch take two decimal digits each: version 1.2.3 is 10203. */
    if (ZARVIK_VERSION !=
        ZARVIK_VERSION_MAJOR * 10000 + ZARVIK_VERSION_MINOR * 100 + ZARVIK_VERSION_PATCH) {
        printf("ZARVIK_VERSION is %d\n", ZARVIK_VERSION);
        ++failures;
    }
    if (zarvikx_VERSION() != ZARVIK_VERSION) {
        printf("the library is version %d, the header %d\n", (int)zarvikx_VERSION(),
               ZARVIK_VERSION);
        ++failures;
    }
    if (zarvik_GET_VERSION() != 1799) {
        printf("zarvik_GET_VERSION returned %d\n", (int)zarvik_GET_VERSION());
        ++failures;
    }
    /* Other failed checks are counted and the run goes on, but without a registered card the later
       ones mean nothing, so this one ends the program. */
    if (zarvik_REGISTRATION(0, 1) != 1) {
        printf("the virtual card in slot 1 was not registered\n");
        return 1;
    }
    firmware = zarvik_GET_FW_VERSION(0);
    if (firmware != 0x00010203u) {
        printf("firmware version %08x\n", (unsigned)firmware);
        ++failures;
    }
    zarvikx_SET_TIMEOUT(0, 50);
    /* The virtual controller is addressed by slot 1 and the library by card 0. The read is made
       only once the slot has accepted the fault, and it must then end in a timeout. */
    if (vslot_card_stops_answering(1) != 1 ||
        zarvikx_GET_FW_VERSION(0, &firmware) != ZARVIKX_ERROR_TIMEOUT) {
        printf("the card in slot 1 did not stop answering\n");
        ++failures;
    }
    if (vslot_clear_faults(1) != 1) {
        printf("the faults of slot 1 were not cleared\n");
        ++failures;
    }
    /* The error code shows that the card answers once its faults are cleared. */
    if (zarvikx_GET_FW_VERSION(0, &firmware) != ZARVIKX_ERROR_NONE || firmware != 0x00010203u) {
        printf("the card in slot 1 does not answer again\n");
        ++failures;
    }
    printf("%s: zarvik %s, firmware %08x\n", failures == 0 ? "passed" : "failed", header_version,
           (unsigned)firmware);
    return failures == 0 ? 0 : 1;
}
