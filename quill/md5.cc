// MD5 (RFC 1321).
#include "quill/md5.h"

#include "quill/digest-buffer.h"

using namespace quill_digest;

// Computes MD5 digests incrementally over a caller-owned context. A message goes through init, any
// number of byte feeds, then finish, which reads out the chaining words. Buffering and padding
// come from shared templates that take the block function as a parameter, so the mixing of data
// into those words happens there. The one-shot and stream entry points run the same sequence.
void md5_init_ctx(md5_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

namespace {

// Sine-derived constants and shift amounts of the 64 steps.
constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int S[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                       14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                       4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

}  // namespace

// Length must be a multiple of 64: given 100, the loop mixes in 64 bytes, yet add_total still
// receives 100.
void md5_process_block(const void *buffer, size_t length, md5_ctx *ctx) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  add_total(ctx->total, length);
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;
  for (size_t off = 0; off + 64 <= length; off += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
      const unsigned char *q = p + off + 4 * i;
      // Building the word bytewise makes it little-endian on any host and allows unaligned input:
      // bytes 01 02 03 04 give 0x04030201.
      x[i] = q[0] | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) | (uint32_t(q[3]) << 24);
    }
    uint32_t A = a, B = b, C = c, D = d;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each round of 16 steps reads every message word once, because the multipliers 5, 3 and 7
      // are odd. Step 17 reads word (5 * 17 + 1) & 15 = 6.
      if (i < 16)
        f = (B & C) | (~B & D), g = i;
      else if (i < 32)
        f = (D & B) | (~D & C), g = (5 * i + 1) & 15;
      else if (i < 48)
        f = B ^ C ^ D, g = (3 * i + 5) & 15;
      else
        f = C ^ (B | ~D), g = (7 * i) & 15;
      // The old D becomes the next A, so it is saved before the words shift along; B changes last
      // because C needs its old value.
      uint32_t t = D;
      D = C;
      C = B;
      B = B + rotl(A + f + K[i] + x[g], S[i]);
      A = t;
    }
    a += A, b += B, c += C, d += D;
  }
  ctx->A = a, ctx->B = b, ctx->C = c, ctx->D = d;
}

void md5_process_bytes(const void *buffer, size_t length, md5_ctx *ctx) {
  process_bytes<md5_ctx, md5_process_block>(buffer, length, ctx);
}

void *md5_read_ctx(const md5_ctx *ctx, void *result) {
  unsigned char *r = static_cast<unsigned char *>(result);
  put_le32(r, ctx->A);
  put_le32(r + 4, ctx->B);
  put_le32(r + 8, ctx->C);
  put_le32(r + 12, ctx->D);
  return result;
}

void *md5_finish_ctx(md5_ctx *ctx, void *result) {
  finish<md5_ctx, md5_process_block>(ctx, false);
  return md5_read_ctx(ctx, result);
}

void *md5_buffer(const char *buffer, size_t length, void *result) {
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  md5_process_bytes(buffer, length, &ctx);
  return md5_finish_ctx(&ctx, result);
}

// The qualifier is needed because the parameter named stream hides the template.
int md5_stream(FILE *stream, void *result) {
  return quill_digest::stream<md5_ctx, md5_init_ctx, md5_process_bytes, md5_finish_ctx>(stream, result);
}
