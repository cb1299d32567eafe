// The SHA-1 message digest (FIPS 180-1).  Bytes may be fed in pieces of any
// size and alignment; the 20-byte result is in the standard's byte order.
#ifndef QUILL_SHA1_H
#define QUILL_SHA1_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct sha1_ctx {
  uint32_t A, B, C, D, E;
  uint32_t total[2];  // bytes processed: low word, high word
  uint32_t buflen;    // bytes waiting in buffer
  unsigned char buffer[128];
};

void sha1_init_ctx(sha1_ctx *ctx);
void sha1_process_bytes(const void *buffer, size_t length, sha1_ctx *ctx);
void sha1_process_block(const void *buffer, size_t length, sha1_ctx *ctx);
void *sha1_finish_ctx(sha1_ctx *ctx, void *result);
void *sha1_read_ctx(const sha1_ctx *ctx, void *result);
void *sha1_buffer(const char *buffer, size_t length, void *result);
int sha1_stream(FILE *stream, void *result);

#endif
