// The MD5 message digest (RFC 1321).  Bytes may be fed in pieces of any size
// and alignment; the 16-byte result is in the standard's byte order.
#ifndef QUILL_MD5_H
#define QUILL_MD5_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct md5_ctx {
  uint32_t A, B, C, D;
  uint32_t total[2];  // bytes processed: low word, high word
  uint32_t buflen;    // bytes waiting in buffer
  unsigned char buffer[128];
};

void md5_init_ctx(md5_ctx *ctx);
// Feeds length bytes; whole 64-byte blocks are processed, the rest waits.
void md5_process_bytes(const void *buffer, size_t length, md5_ctx *ctx);
// Feeds a multiple of 64 bytes.
void md5_process_block(const void *buffer, size_t length, md5_ctx *ctx);
// Pads, appends the bit length and writes the 16-byte digest into result.
void *md5_finish_ctx(md5_ctx *ctx, void *result);
// Writes the chaining words as they stand.
void *md5_read_ctx(const md5_ctx *ctx, void *result);
void *md5_buffer(const char *buffer, size_t length, void *result);
// Digest of a whole stream, read in blocks of 4096 bytes: 0, or 1 on a read error.
int md5_stream(FILE *stream, void *result);

#endif
