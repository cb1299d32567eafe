// Damaged inputs: relocations with other types, offsets, addends and
// symbols than a compiler writes reach every pass of a 64-bit link (scan,
// garbage collection, editing, sizing, stubs, relocation) in executables
// and shared objects; the link may fail, but with a message, never with
// a crash.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"

using namespace t64;

namespace {

// A halfword relocation sits two bytes into its big-endian instruction: the addis at 8 is
// relocated at 10, the ld at 12 at 14. ".ext" is undefined here, and ".tdata" is a target without
// relocations of its own.
obj64 everything() {
  obj64 o;
  o.text(words({BL, NOP, 0x3c620000, 0xe8630000, 0x38620000, BL, NOP, 0x41820008, BLR}), ".text._start");
  o.text(words({0xe8620000, BLR}), ".text.f");
  o.global("_start", ".text._start", 0);
  o.global(".f", ".text.f", 0);
  o.descriptor("f", ".f");
  o.undef(".ext");
  o.undef("__tls_get_addr");
  o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(32));
  o.add(".tdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS, zeros(16));
  o.global("tv", ".tdata", 0, STT_TLS, 8);
  o.data(zeros(32));
  o.global("gv", ".data", 8, STT_OBJECT, 8);
  o.reloc(".text._start", 0, ".f", R_PPC64_REL24);
  o.reloc(".text._start", 10, "gv", R_PPC64_GOT16_HA);
  o.reloc(".text._start", 14, "gv", R_PPC64_GOT16_LO_DS);
  o.reloc(".text._start", 18, ".toc", R_PPC64_TOC16, 8);
  o.reloc(".text._start", 20, ".ext", R_PPC64_REL24);
  o.reloc(".text._start", 28, ".text.f", R_PPC64_REL14_BRTAKEN);
  o.reloc(".text.f", 2, ".toc", R_PPC64_TOC16_DS, 16);
  o.reloc(".toc", 0, "tv", R_PPC64_TPREL64);
  o.reloc(".toc", 8, "tv", R_PPC64_DTPMOD64);
  o.reloc(".toc", 16, "tv", R_PPC64_DTPREL64);
  o.reloc(".toc", 24, "gv", R_PPC64_ADDR64);
  o.reloc(".data", 0, "f", R_PPC64_ADDR64);
  o.reloc(".data", 16, "gv", R_PPC64_REL32);
  o.reloc(".data", 24, ".data", R_PPC64_ADDR64, 8);
  return o;
}

struct lcg {
  uint64_t s;
  // The low bits of a generator modulo 2^64 have short periods, so the result is taken from the
  // top 31 bits and stays below 2^31.
  uint64_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return s >> 33;
  }
};

}  // namespace

TEST(Robust, DamagedRelocationsNeverCrash) {
  // Every type with a descriptor but the TLS call markers, whose
  // untransformable instructions are an internal error.
  std::vector<unsigned> types;
  for (unsigned t = 0; t < 260; t++)
    if (t != R_PPC64_TLS && t != R_PPC64_TLSGD && t != R_PPC64_TLSLD) types.push_back(t);
  const char *syms[] = {"_start", ".f", "f", ".ext", "tv", "gv", ".toc", ".data", ".opd", ".text.f", ""};
  const char *seed = getenv("ROBUST_SEED");
  const char *count = getenv("ROBUST_COUNT");
  // The generator state runs on across variants: replaying variant 41 takes the same seed and a
  // count of at least 42, and an added or removed draw changes what follows it.
  lcg r{seed ? strtoull(seed, nullptr, 10) : 12345};
  int variants = count ? atoi(count) : 300;
  for (int variant = 0; variant < variants; variant++) {
    obj64 o = everything();
    unsigned changes = 1 + r.next() % 4;
    for (unsigned k = 0; k < changes; k++) {
      obj64::sec &s = o.secs[r.next() % o.secs.size()];
      // This uses up one of the changes, so a variant may end up with fewer than it drew, or none.
      if (s.relocs.empty()) continue;
      obj64::rel &x = s.relocs[r.next() % s.relocs.size()];
      switch (r.next() % 4) {
        case 0: x.type = types[r.next() % types.size()]; break;
        // Reaches up to 15 bytes past the end: 32 bytes of data give offsets 0 to 47. Adding 16
        // also keeps the modulus nonzero for an empty section.
        case 1: x.offset = r.next() % (s.data.size() + 16); break;
        // About one in five addends is huge, a multiple of 2^20 less 8; the rest lie between -8
        // and 55.
        case 2: x.addend = static_cast<int64_t>(r.next() % 5 == 0 ? r.next() << 20 : r.next() % 64) - 8; break;
        default: x.sym = syms[r.next() % (sizeof syms / sizeof syms[0])]; break;
      }
    }
    bool shared = variant % 3 == 0;
    SCOPED_TRACE(variant);
    link64 L;
    ASSERT_TRUE(L.open("robust", shared));
    L.info.unresolved_in_objects = RM_IGNORE;
    // The option pattern repeats after 60 variants, so the default 300 run it five times. TLS
    // editing needs variant % 4 == 1, an odd number, and so always comes with garbage collection.
    L.info.gc_sections = variant % 2;
    if (!L.add(o, "robust.o")) {
      EXPECT_NE(kodo_get_error(), kodo_error_no_error);
      continue;
    }
    link_options opt;
    opt.edit = variant % 5 != 0;
    opt.tls = variant % 4 == 1;
    if (!L.link(opt)) {
      // Success is accepted without looking at the output; only a failure that gives no reason is
      // an error.
      EXPECT_TRUE(!L.messages.empty() || kodo_get_error() != kodo_error_no_error);
    }
  }
}
