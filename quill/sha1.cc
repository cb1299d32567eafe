// SHA-1 (FIPS 180-1).
#include "quill/sha1.h"

#include "quill/digest-buffer.h"

using namespace quill_digest;

// Must run before any bytes are fed in: the chaining words, the byte count and the buffer fill all
// carry over from call to call.
void sha1_init_ctx(sha1_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->E = 0xc3d2e1f0;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

// Length should be a multiple of 64: a tail is added to the total but not hashed, so 130 bytes
// count as 130 while only 128 are mixed in.
void sha1_process_block(const void *buffer, size_t length, sha1_ctx *ctx) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  add_total(ctx->total, length);
  for (size_t off = 0; off + 64 <= length; off += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const unsigned char *q = p + off + 4 * i;
      // Assembled by shifts, so host byte order and alignment do not matter: bytes 61 62 63 80
      // give 0x61626380.
      w[i] = (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D, e = ctx->E;
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20)
        f = (b & c) | (~b & d), k = 0x5a827999;
      else if (i < 40)
        f = b ^ c ^ d, k = 0x6ed9eba1;
      else if (i < 60)
        f = (b & c) | (b & d) | (c & d), k = 0x8f1bbcdc;
      else
        f = b ^ c ^ d, k = 0xca62c1d6;
      // Computed before the shuffle below, which overwrites the old a and e it needs.
      uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    // Added to the earlier state, modulo 2^32, so each block depends on those before it.
    ctx->A += a, ctx->B += b, ctx->C += c, ctx->D += d, ctx->E += e;
  }
}

void sha1_process_bytes(const void *buffer, size_t length, sha1_ctx *ctx) {
  process_bytes<sha1_ctx, sha1_process_block>(buffer, length, ctx);
}

// Writes 20 bytes, high byte first, without padding; a digest needs sha1_finish_ctx.
void *sha1_read_ctx(const sha1_ctx *ctx, void *result) {
  unsigned char *r = static_cast<unsigned char *>(result);
  put_be32(r, ctx->A);
  put_be32(r + 4, ctx->B);
  put_be32(r + 8, ctx->C);
  put_be32(r + 12, ctx->D);
  put_be32(r + 16, ctx->E);
  return result;
}

void *sha1_finish_ctx(sha1_ctx *ctx, void *result) {
  finish<sha1_ctx, sha1_process_block>(ctx, true);
  return sha1_read_ctx(ctx, result);
}

void *sha1_buffer(const char *buffer, size_t length, void *result) {
  sha1_ctx ctx;
  sha1_init_ctx(&ctx);
  sha1_process_bytes(buffer, length, &ctx);
  return sha1_finish_ctx(&ctx, result);
}

int sha1_stream(FILE *stream, void *result) {
  return quill_digest::stream<sha1_ctx, sha1_init_ctx, sha1_process_bytes, sha1_finish_ctx>(stream, result);
}
