/* Writes the records of the library's trace tap (zarvikx_SET_TRACE) as JSON lines, one object
 * a line, in the form of the virtual card's trace files, so that zarvik-trace reads, decodes,
 * summarises and compares a session on any controller as it does the virtual card's.
 *
 *     zarvik_trace_json writer;
 *     zarvik_trace_json_open(&writer, file);
 *     zarvikx_SET_TRACE(zarvik_trace_json_write, &writer);
 *     ... the session ...
 *     zarvikx_SET_TRACE(NULL, NULL);
 *
 * Each line holds what the host knows of a transfer: "seq" (1, 2, ... per card), "t_ms" (from
 * the card's first record on), "slot", "kind", "page", "bytes", a direct command's "reply",
 * "code", "wait_ms" (how long the transfer took), and "fault" (a ZARVIKX_ERROR_ code) for a
 * transfer given up. Names and fields are not written: zarvik-trace decodes them from the
 * bytes, with the layouts the library sends. The writer keeps per card what it numbers, which
 * the card's lock guards while the tap runs, and writes each line with one fwrite: records of
 * several cards and threads may go to one file. Header-only C99; the library writes no file
 * itself. */
#ifndef ZARVIK_TRACE_JSON_H
#define ZARVIK_TRACE_JSON_H

#include <stdint.h>
#include <stdio.h>

#include "zarvik.h"

typedef struct zarvik_trace_json {
    FILE* out;
    uint64_t records[8];  /* records written per card */
    uint64_t first_us[8]; /* the time of each card's first record */
} zarvik_trace_json;

static inline void zarvik_trace_json_open(zarvik_trace_json* writer, FILE* out) {
    int card;
    writer->out = out;
    for (card = 0; card < 8; ++card) {
        writer->records[card] = 0;
        writer->first_us[card] = 0;
    }
}

/* Appends `count` bytes as hex digits to `at`; returns the end. */
static inline char* zarvik_trace_json_hex(char* at, const uint8_t* bytes, unsigned count) {
    static const char digits[] = "0123456789ABCDEF";
    unsigned i;
    for (i = 0; i < count; ++i) {
        *at++ = digits[bytes[i] >> 4];
        *at++ = digits[bytes[i] & 0xF];
    }
    return at;
}

/* A zarvikx_trace_callback: `user` is the writer. */
static inline void zarvik_trace_json_write(const zarvikx_trace_record* record, void* user) {
    static const char* const kinds[] = {"packet", "direct", "interrupt"};
    zarvik_trace_json* writer = (zarvik_trace_json*)user;
    /* The longest line: 32 bytes and 4 reply bytes as hex and the numbers, well below this. */
    char line[320];
    char* at = line;
    uint64_t since_us;
    unsigned long long sequence;
    if (record->card >= 8 || record->kind > ZARVIKX_TRACE_INTERRUPT) return;
    sequence = (unsigned long long)++writer->records[record->card];
    if (sequence == 1) writer->first_us[record->card] = record->time_us;
    since_us = record->time_us - writer->first_us[record->card];
    at += sprintf(at, "{\"seq\":%llu,\"t_ms\":%llu.%03u,\"slot\":%u,\"kind\":\"%s\",\"page\":%u,",
                  sequence, (unsigned long long)(since_us / 1000), (unsigned)(since_us % 1000),
                  (unsigned)record->slot, kinds[record->kind], (unsigned)record->page);
    at += sprintf(at, "\"bytes\":\"");
    at = zarvik_trace_json_hex(at, record->bytes, record->length <= 32 ? record->length : 32);
    *at++ = '"';
    if (record->reply_length != 0) {
        at += sprintf(at, ",\"reply\":\"");
        at = zarvik_trace_json_hex(at, record->reply,
                                   record->reply_length <= 4 ? record->reply_length : 4);
        *at++ = '"';
    }
    at += sprintf(at, ",\"code\":%u", (unsigned)record->code);
    if (record->kind != ZARVIKX_TRACE_INTERRUPT)
        at += sprintf(at, ",\"wait_ms\":%lu.%03u", (unsigned long)(record->waited_us / 1000),
                      (unsigned)(record->waited_us % 1000));
    if (record->result != 0) at += sprintf(at, ",\"fault\":%d", (int)record->result);
    *at++ = '}';
    *at++ = '\n';
    fwrite(line, 1, (size_t)(at - line), writer->out);
}

#endif /* ZARVIK_TRACE_JSON_H */
