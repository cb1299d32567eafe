// Reading a linked 64-bit file back: through the library (symbols, words at
// addresses) and through the independent reader script.
#ifndef TESTS_PPC64LINK_READ_BACK_H
#define TESTS_PPC64LINK_READ_BACK_H

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kodo/kodo.h"

namespace t64 {

struct outfile {
  kodo_file *f = nullptr;
  std::vector<kodo_symbol *> syms;
  explicit outfile(const std::string &path)
  {
    f = kodo_openr(path.c_str(), nullptr);
    if (!f || !kodo_check_format(f, kodo_object))
      return;
    long n = kodo_get_symtab_upper_bound(f);
    syms.resize(static_cast<size_t>(n > 0 ? n : 8) / sizeof(kodo_symbol *) + 1);
    long c = kodo_canonicalize_symtab(f, syms.data());
    syms.resize(c > 0 ? static_cast<size_t>(c) : 0);
  }
  ~outfile()
  {
    if (f)
      kodo_close(f);
  }
  outfile(const outfile &) = delete;
  outfile &operator=(const outfile &) = delete;

  kodo_symbol *sym(const std::string &name) const
  {
    for (kodo_symbol *s : syms)
      if (name == s->name)
        return s;
    return nullptr;
  }
  kodo_vma value(const std::string &name) const
  {
    kodo_symbol *s = sym(name);
    return s ? s->value + s->section->vma : ~kodo_vma{0};
  }
  kodo_section *section(const std::string &name) const { return f ? kodo_get_section_by_name(f, name.c_str()) : nullptr; }
  bool bytes(kodo_vma addr, unsigned char *buf, unsigned n) const
  {
    for (kodo_section *s = f->sections; s; s = s->next)
      if ((s->flags & SEC_HAS_CONTENTS) && (s->flags & SEC_ALLOC) && s->vma <= addr && addr + n <= s->vma + s->size)
        return kodo_get_section_contents(f, s, buf, static_cast<kodo_file_ptr>(addr - s->vma), n);
    return false;
  }
  uint32_t word(kodo_vma addr) const
  {
    unsigned char b[4];
    return bytes(addr, b, 4) ? static_cast<uint32_t>(kodo_getb32(b)) : 0xdeadbeef;
  }
  uint64_t dword(kodo_vma addr) const
  {
    unsigned char b[8];
    return bytes(addr, b, 8) ? kodo_getb64(b) : 0xdeadbeefdeadbeefull;
  }
};

// The lines the reader script prints for a file.
inline std::vector<std::string> read_back(const std::string &path, const std::vector<std::string> &args = {})
{
  const char *src = getenv("TEST_SRC");
  std::string cmd = "/usr/bin/python3 " + std::string(src ? src : ".") + "/read_elf.py " + path;
  for (const std::string &a : args)
    cmd += " " + a;
  std::vector<std::string> lines;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return lines;
  std::array<char, 512> buf;
  while (fgets(buf.data(), buf.size(), p)) {
    std::string l = buf.data();
    if (!l.empty() && l.back() == '\n')
      l.pop_back();
    lines.push_back(l);
  }
  pclose(p);
  return lines;
}

inline std::vector<std::string> lines_with(const std::vector<std::string> &lines, const std::string &prefix)
{
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0)
      out.push_back(l);
  return out;
}

inline std::string hex(uint64_t v)
{
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

} // namespace t64

#endif
