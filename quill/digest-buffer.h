// The buffering shared by the block digests (MD5, SHA-1): bytes arrive in
// pieces of any size, whole 64-byte blocks go to the digest's block routine,
// the rest waits in the context; finishing pads with 0x80, zeros and the bit
// length in the digest's byte order.
#ifndef QUILL_DIGEST_BUFFER_H
#define QUILL_DIGEST_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quill_digest {

// Ctx has total[2], buflen and buffer[128]; Block(buffer, length, ctx)
// consumes a multiple of 64 bytes and counts them into total.
template <class Ctx, void (*Block)(const void *, size_t, Ctx *)>
void process_bytes(const void *data, size_t length, Ctx *ctx) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  if (ctx->buflen != 0) {
    size_t left = ctx->buflen;
    size_t add = 128 - left > length ? length : 128 - left;
    memcpy(&ctx->buffer[left], p, add);
    ctx->buflen += static_cast<uint32_t>(add);
    if (ctx->buflen > 64) {
      Block(ctx->buffer, ctx->buflen & ~63u, ctx);
      ctx->buflen &= 63;
      memmove(ctx->buffer, &ctx->buffer[(left + add) & ~63u], ctx->buflen);
    }
    p += add;
    length -= add;
  }
  if (length >= 64) {
    size_t whole = length & ~size_t(63);
    // The block routines read bytes one at a time, so any alignment works.
    Block(p, whole, ctx);
    p += whole;
    length -= whole;
  }
  if (length > 0) {
    size_t left = ctx->buflen;
    memcpy(&ctx->buffer[left], p, length);
    left += length;
    if (left >= 64) {
      Block(ctx->buffer, 64, ctx);
      left -= 64;
      memmove(ctx->buffer, &ctx->buffer[64], left);
    }
    ctx->buflen = static_cast<uint32_t>(left);
  }
}

inline void add_total(uint32_t total[2], size_t length) {
  uint32_t low = static_cast<uint32_t>(length);
  total[0] += low;
  total[1] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32);
  if (total[0] < low) ++total[1];
}

// Pads the waiting bytes and processes the last block(s); big_endian_length
// chooses the byte order of the 64-bit bit count.
template <class Ctx, void (*Block)(const void *, size_t, Ctx *)>
void finish(Ctx *ctx, bool big_endian_length) {
  uint32_t bytes = ctx->buflen;
  size_t size = bytes < 56 ? 64 : 128;
  add_total(ctx->total, bytes);
  uint64_t bits = ((static_cast<uint64_t>(ctx->total[1]) << 32) | ctx->total[0]) << 3;
  ctx->buffer[bytes] = 0x80;
  memset(&ctx->buffer[bytes + 1], 0, size - 8 - bytes - 1);
  for (int i = 0; i < 8; ++i) {
    int shift = big_endian_length ? 56 - 8 * i : 8 * i;
    ctx->buffer[size - 8 + i] = static_cast<unsigned char>(bits >> shift);
  }
  // The block routine counts these bytes again; the total is final already.
  uint32_t saved[2] = {ctx->total[0], ctx->total[1]};
  Block(ctx->buffer, size, ctx);
  ctx->total[0] = saved[0];
  ctx->total[1] = saved[1];
}

template <class Ctx, void (*Init)(Ctx *), void (*Bytes)(const void *, size_t, Ctx *), void *(*Finish)(Ctx *, void *)>
int stream(FILE *in, void *result) {
  Ctx ctx;
  Init(&ctx);
  unsigned char block[4096];
  for (;;) {
    size_t n = fread(block, 1, sizeof block, in);
    if (n > 0) Bytes(block, n, &ctx);
    if (n < sizeof block) {
      if (ferror(in)) return 1;
      break;
    }
  }
  Finish(&ctx, result);
  return 0;
}

inline void put_le32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void put_be32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace quill_digest

#endif
