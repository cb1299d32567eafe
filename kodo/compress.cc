/* Compressed debugging sections: "ZLIB", the uncompressed size as 8
   big-endian bytes, then one or more complete zlib streams.  */

#include "kodo/libkodo.h"

#include <cstdlib>
#include <zlib.h>

bool kodo_uncompress_section_contents(uint8_t **buffer, kodo_size_type *size) {
  const uint8_t *compressed = *buffer;
  kodo_size_type compressed_size = *size;
  if (compressed_size < 12 || compressed == nullptr || compressed[0] != 'Z' || compressed[1] != 'L' ||
      compressed[2] != 'I' || compressed[3] != 'B')
    return false;
  kodo_size_type uncompressed_size = kodo_getb64(compressed + 4);
  /* zlib counts in 32 bits.  A deflate stream expands its input at most
     1032 times, so a larger announced size cannot be right and is refused
     before it is allocated.  */
  if (uncompressed_size > 0xffffffffu || compressed_size - 12 > 0xffffffffu ||
      uncompressed_size / 1032 > compressed_size)
    return false;
  uint8_t *out = (uint8_t *)kodo_malloc(uncompressed_size ? uncompressed_size : 1);
  if (out == nullptr) return false;

  z_stream strm = {};
  strm.next_in = (Bytef *)compressed + 12;
  strm.avail_in = (uInt)(compressed_size - 12);
  strm.next_out = out;
  strm.avail_out = (uInt)uncompressed_size;
  int rc = inflateInit(&strm);
  while (strm.avail_in > 0) {
    if (rc != Z_OK) break;
    rc = inflate(&strm, Z_FINISH);
    if (rc != Z_STREAM_END) break;
    rc = inflateReset(&strm);
  }
  int end_rc = inflateEnd(&strm);
  if (rc != Z_OK || end_rc != Z_OK || strm.avail_out != 0) {
    free(out);
    return false;
  }
  free(*buffer);
  *buffer = out;
  *size = uncompressed_size;
  return true;
}
