// Helpers of the debugging-library tests: printing a handle to a string,
// feeding stabs entries to the reader, and a writer that records every
// call of the walk as one line.
#ifndef TESTS_DEBUGLIB_DEBUG_TEST_H
#define TESTS_DEBUGLIB_DEBUG_TEST_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lathe/debug.h"
#include "lathe/stabs.h"

namespace debugtest {

// Runs FN with standard error captured into *ERR.
template <typename F>
auto with_stderr(std::string *err, F fn) {
  // Googletest allows one capture of standard error at a time, so FN must not call anything that
  // starts its own, such as read_stabs.
  testing::internal::CaptureStderr();
  auto result = fn();
  *err = testing::internal::GetCapturedStderr();
  return result;
}

// Returns whatever text was produced even when printing fails; a caller that cares about failure
// passes OK.
inline std::string print(debug_handle *h, bool tags, bool *ok = nullptr) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  bool r = print_debugging_info(f, h, nullptr, nullptr, nullptr, tags);
  // The stream sets buf and size for good when it is closed, so the string is built after this.
  // The buffer is malloc memory that belongs to the caller, hence the free below.
  fclose(f);
  std::string out(buf, size);
  free(buf);
  if (ok != nullptr) *ok = r;
  return out;
}

// One call of parse_stab; the members are passed on in this order.
struct stab_entry {
  int type;
  int desc;
  kodo_vma value;
  const char *string;
};

// The C-like text (or tag lines) of a handle read from ENTRIES as section
// stabs, or "FAILED" when the reader rejects them.  Messages go to *ERR.
inline std::string read_stabs(const std::vector<stab_entry> &entries, bool tags, std::string *err,
                              bool sections = true) {
  // Captures by itself instead of through with_stderr, so that messages from printing and freeing
  // land in *ERR too.
  testing::internal::CaptureStderr();
  debug_handle *h = debug_init();
  stab_handle *s = start_stab(h, nullptr, sections, nullptr, 0);
  bool ok = true;
  for (const stab_entry &e : entries)
    if (!parse_stab(h, s, e.type, e.desc, e.value, e.string)) {
      // The first rejected entry ends the reading. finish_stab is then skipped, but both handles
      // are still freed.
      ok = false;
      break;
    }
  // Finishing can fail as well, for input whose entries were accepted one by one, and also gives
  // "FAILED".
  if (ok) ok = finish_stab(h, s);
  // The stab handle goes before printing, since the result is held by the debug handle, which has
  // to outlive it.
  free_stab(s);
  std::string out = ok ? print(h, tags) : "FAILED";
  debug_free(h);
  *err = testing::internal::GetCapturedStderr();
  return out;
}

// A writer that records each call as a line "slot args".
struct trace {
  // In call order, so a test can check nesting and sequence as well as arguments.
  std::vector<std::string> calls;
  void add(const std::string &s) { calls.push_back(s); }
  // A newline follows every call, the last one included; a trace without calls gives an empty
  // string.
  std::string text() const {
    std::string t;
    for (const std::string &c : calls) t += c + "\n";
    return t;
  }
};

// Building a std::string from a null pointer is undefined, and the marker keeps a missing name
// distinct from an empty one.
inline std::string str(const char *s) { return s == nullptr ? "(null)" : s; }

// Sizes, addresses and enumerators all pass through here and come out in decimal, so address
// 0x1000 reads 4096. A negative argument would wrap to a huge number; those go through snum.
inline std::string num(uint64_t v) { return std::to_string(v); }

inline std::string snum(int64_t v) { return std::to_string(v); }

// The opaque pointer of a slot is the trace that walk passes to debug_write.
inline trace *T(void *p) { return static_cast<trace *>(p); }

// Every slot records itself and succeeds.
inline const debug_write_fns &trace_fns() {
  // The slots are filled by position, so their order has to follow the members of debug_write_fns.
  // Two slots with the same signature could be swapped without a compile error; the recorded word
  // would then name the wrong call. The lambdas capture nothing and reach their trace through the
  // first argument, so one static table serves every walk.
  static const debug_write_fns fns = {
      [](void *p, const char *f) {
        T(p)->add("start_compilation_unit " + str(f));
        return true;
      },
      [](void *p, const char *f) {
        T(p)->add("start_source " + str(f));
        return true;
      },
      [](void *p) {
        T(p)->add("empty_type");
        return true;
      },
      [](void *p) {
        T(p)->add("void_type");
        return true;
      },
      [](void *p, unsigned s, bool u) {
        // Flags add a word when set and nothing otherwise: size 4 gives "int_type 4", or "int_type
        // 4 unsigned".
        T(p)->add("int_type " + num(s) + (u ? " unsigned" : ""));
        return true;
      },
      [](void *p, unsigned s) {
        T(p)->add("float_type " + num(s));
        return true;
      },
      [](void *p, unsigned s) {
        T(p)->add("complex_type " + num(s));
        return true;
      },
      [](void *p, unsigned s) {
        T(p)->add("bool_type " + num(s));
        return true;
      },
      [](void *p, const char *tag, const char **names, int64_t *values) {
        std::string t = "enum_type " + str(tag);
        // A null array, an enum without known names, is recorded differently from an empty list.
        // Otherwise names ends in a null pointer and values runs parallel to it: r and g with 0
        // and 5 give " r=0 g=5".
        if (names == nullptr)
          t += " (no names)";
        else
          for (size_t i = 0; names[i] != nullptr; i++) t += " " + std::string(names[i]) + "=" + snum(values[i]);
        T(p)->add(t);
        return true;
      },
      [](void *p) {
        T(p)->add("pointer_type");
        return true;
      },
      [](void *p, int argc, bool v) {
        // The count is signed, so -1 is recorded as -1 and not as a wrapped number.
        T(p)->add("function_type " + snum(argc) + (v ? " varargs" : ""));
        return true;
      },
      [](void *p) {
        T(p)->add("reference_type");
        return true;
      },
      [](void *p, int64_t l, int64_t h) {
        T(p)->add("range_type " + snum(l) + " " + snum(h));
        return true;
      },
      [](void *p, int64_t l, int64_t h, bool s) {
        T(p)->add("array_type " + snum(l) + " " + snum(h) + (s ? " string" : ""));
        return true;
      },
      [](void *p, bool b) {
        T(p)->add(std::string("set_type") + (b ? " bitstring" : ""));
        return true;
      },
      [](void *p) {
        T(p)->add("offset_type");
        return true;
      },
      [](void *p, bool d, int argc, bool v) {
        // Both branches supply the space before the count, giving "method_type 2" or "method_type
        // domain 2".
        T(p)->add(std::string("method_type") + (d ? " domain " : " ") + snum(argc) + (v ? " varargs" : ""));
        return true;
      },
      [](void *p) {
        T(p)->add("const_type");
        return true;
      },
      [](void *p) {
        T(p)->add("volatile_type");
        return true;
      },
      [](void *p, const char *tag, unsigned id, bool s, unsigned size) {
        // The flag chooses between the two words, so a union shows up as "union" and not as a
        // missing "struct".
        T(p)->add("start_struct_type " + str(tag) + " id " + num(id) + (s ? " struct" : " union") + " size " +
                  num(size));
        return true;
      },
      [](void *p, const char *n, kodo_vma pos, kodo_vma bits, debug_visibility v) {
        // Position and size are both plain decimals in that order; the visibility is the number of
        // its enumerator.
        T(p)->add("struct_field " + str(n) + " " + num(pos) + " " + num(bits) + " vis " + num(v));
        return true;
      },
      [](void *p) {
        T(p)->add("end_struct_type");
        return true;
      },
      [](void *p, const char *tag, unsigned id, bool s, unsigned size, bool vptr, bool own) {
        // The two trailing flags are independent, so a line may end in "vptr", "own", both or
        // neither.
        T(p)->add("start_class_type " + str(tag) + " id " + num(id) + (s ? " struct" : " union") + " size " +
                  num(size) + (vptr ? " vptr" : "") + (own ? " own" : ""));
        return true;
      },
      [](void *p, const char *n, const char *phys, debug_visibility v) {
        T(p)->add("class_static_member " + str(n) + " " + str(phys) + " vis " + num(v));
        return true;
      },
      [](void *p, kodo_vma pos, bool virt, debug_visibility v) {
        T(p)->add("class_baseclass " + num(pos) + (virt ? " virtual" : "") + " vis " + num(v));
        return true;
      },
      [](void *p, const char *n) {
        T(p)->add("class_start_method " + str(n));
        return true;
      },
      [](void *p, const char *phys, debug_visibility v, bool c, bool vol, kodo_vma off, bool ctx) {
        // The offset is written even when it is 0, while the static variant below has neither an
        // offset nor a context to record.
        T(p)->add("class_method_variant " + str(phys) + " vis " + num(v) + (c ? " const" : "") +
                  (vol ? " volatile" : "") + " voffset " + num(off) + (ctx ? " context" : ""));
        return true;
      },
      [](void *p, const char *phys, debug_visibility v, bool c, bool vol) {
        T(p)->add("class_static_method_variant " + str(phys) + " vis " + num(v) + (c ? " const" : "") +
                  (vol ? " volatile" : ""));
        return true;
      },
      [](void *p) {
        T(p)->add("class_end_method");
        return true;
      },
      [](void *p) {
        T(p)->add("end_class_type");
        return true;
      },
      [](void *p, const char *n) {
        T(p)->add("typedef_type " + str(n));
        return true;
      },
      [](void *p, const char *n, unsigned id, debug_type_kind k) {
        T(p)->add("tag_type " + str(n) + " id " + num(id) + " kind " + num(k));
        return true;
      },
      [](void *p, const char *n) {
        T(p)->add("typdef " + str(n));
        return true;
      },
      [](void *p, const char *n) {
        T(p)->add("tag " + str(n));
        return true;
      },
      [](void *p, const char *n, kodo_vma v) {
        T(p)->add("int_constant " + str(n) + " " + num(v));
        return true;
      },
      [](void *p, const char *n, double v) {
        // std::to_string prints six decimals, so 1.5 is recorded as 1.500000 and smaller
        // differences are lost.
        T(p)->add("float_constant " + str(n) + " " + std::to_string(v));
        return true;
      },
      [](void *p, const char *n, kodo_vma v) {
        T(p)->add("typed_constant " + str(n) + " " + num(v));
        return true;
      },
      [](void *p, const char *n, debug_var_kind k, kodo_vma v) {
        // The kind is the bare enumerator value, so reordering debug_var_kind changes the expected
        // lines of tests.
        T(p)->add("variable " + str(n) + " kind " + num(k) + " " + num(v));
        return true;
      },
      [](void *p, const char *n, bool g) {
        T(p)->add("start_function " + str(n) + (g ? " global" : " static"));
        return true;
      },
      [](void *p, const char *n, debug_parm_kind k, kodo_vma v) {
        T(p)->add("function_parameter " + str(n) + " kind " + num(k) + " " + num(v));
        return true;
      },
      [](void *p, kodo_vma a) {
        // Block bounds are recorded as they arrive, with no check that starts and ends pair up;
        // that is left to the expected text.
        T(p)->add("start_block " + num(a));
        return true;
      },
      [](void *p, kodo_vma a) {
        T(p)->add("end_block " + num(a));
        return true;
      },
      [](void *p) {
        T(p)->add("end_function");
        return true;
      },
      [](void *p, const char *f, unsigned long l, kodo_vma a) {
        T(p)->add("lineno " + str(f) + " " + num(l) + " " + num(a));
        return true;
      },
  };
  return fns;
}

// Walks the handle with a fresh trace and returns the lines recorded up to the end or the point of
// failure. OK receives the result of the walk and may be null.
inline std::string walk(debug_handle *h, bool *ok = nullptr) {
  trace t;
  bool r = debug_write(h, &trace_fns(), &t);
  if (ok != nullptr) *ok = r;
  return t.text();
}

}  // namespace debugtest

#endif
