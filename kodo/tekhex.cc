/* Tektronix extended hex: "%" records of data, section ranges and symbols.
   Both directions go through a sparse image of the address space kept in
   chunks of 8 KiB; sections only describe address ranges over it.  */

#include "kodo/simple.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "kodo/cursor.h"

constexpr kodo_vma CHUNK_SIZE = 8192;
constexpr kodo_vma CHUNK_MASK = CHUNK_SIZE - 1;

struct tekhex_chunk {
  uint8_t chunk_data[CHUNK_SIZE];
  uint8_t chunk_init[CHUNK_SIZE];
  kodo_vma vma;
  tekhex_chunk *next;
};

struct tekhex_symbol {
  kodo_symbol symbol;
  tekhex_symbol *prev;
};

/* Chunks are also found through an open-addressing table keyed by their
   address, so that moving a byte does not walk the chunk list.  */
struct tekhex_data {
  tekhex_symbol *symbols; /* newest first */
  tekhex_chunk *data;     /* newest first */
  tekhex_chunk **index;
  size_t index_size; /* a power of two, or 0 */
  size_t chunk_count;
  tekhex_chunk *last;
  bool sections_chunked;
};

static tekhex_data *tekhex_tdata(kodo_file *file) { return (tekhex_data *)file->format_data; }

/* Checksum weight of each character.  */
static uint8_t sum_block[256];

static void tekhex_init(void) {
  static bool inited = false;
  if (inited) return;
  inited = true;
  hex_init();
  int val = 0;
  for (int i = 0; i < 10; i++) sum_block['0' + i] = (uint8_t)val++;
  for (int i = 'A'; i <= 'Z'; i++) sum_block[i] = (uint8_t)val++;
  sum_block[(unsigned char)'$'] = (uint8_t)val++;
  sum_block[(unsigned char)'%'] = (uint8_t)val++;
  sum_block[(unsigned char)'.'] = (uint8_t)val++;
  sum_block[(unsigned char)'_'] = (uint8_t)val++;
  for (int i = 'a'; i <= 'z'; i++) sum_block[i] = (uint8_t)val++;
}

static bool tekhex_mkobject(kodo_file *file) {
  tekhex_init();
  auto *tdata = (tekhex_data *)kodo_zalloc(file, sizeof(tekhex_data));
  if (tdata == nullptr) return false;
  file->format_data = tdata;
  return true;
}

static size_t chunk_slot(kodo_vma vma, size_t size) {
  uint64_t h = (vma / CHUNK_SIZE) * 0x9e3779b97f4a7c15ull;
  return (size_t)(h >> 20) & (size - 1);
}

static bool index_insert(kodo_file *file, tekhex_data *tdata, tekhex_chunk *chunk) {
  if (2 * (tdata->chunk_count + 1) > tdata->index_size) {
    size_t size = tdata->index_size != 0 ? 2 * tdata->index_size : 16;
    auto **index = (tekhex_chunk **)kodo_zalloc2(file, size, sizeof(tekhex_chunk *));
    if (index == nullptr) return false;
    for (size_t i = 0; i < tdata->index_size; i++)
      if (tekhex_chunk *c = tdata->index[i]) {
        size_t s = chunk_slot(c->vma, size);
        while (index[s] != nullptr) s = (s + 1) & (size - 1);
        index[s] = c;
      }
    tdata->index = index;
    tdata->index_size = size;
  }
  size_t s = chunk_slot(chunk->vma, tdata->index_size);
  while (tdata->index[s] != nullptr) s = (s + 1) & (tdata->index_size - 1);
  tdata->index[s] = chunk;
  tdata->chunk_count++;
  return true;
}

/* The chunk holding VMA, made when CREATE; null when absent or when it
   cannot be allocated.  */
static tekhex_chunk *find_chunk(kodo_file *file, kodo_vma vma, bool create) {
  tekhex_data *tdata = tekhex_tdata(file);
  vma &= ~CHUNK_MASK;
  if (tdata->last != nullptr && tdata->last->vma == vma) return tdata->last;
  if (tdata->index_size != 0)
    for (size_t s = chunk_slot(vma, tdata->index_size); tdata->index[s] != nullptr;
         s = (s + 1) & (tdata->index_size - 1))
      if (tdata->index[s]->vma == vma) return tdata->last = tdata->index[s];
  if (!create) return nullptr;
  auto *d = (tekhex_chunk *)kodo_zalloc(file, sizeof(tekhex_chunk));
  if (d == nullptr) return nullptr;
  /* The index places a chunk by its address.  */
  d->vma = vma;
  if (!index_insert(file, tdata, d)) return nullptr;
  d->next = tdata->data;
  tdata->data = d;
  return tdata->last = d;
}

/* A number at the cursor: a digit count (0 for 16), then that many hex
   digits.  */
static bool getvalue(kodo_cursor *c, kodo_vma *value) {
  uint8_t n = c->get8();
  if (!c->ok() || !simple_ishex(n)) return false;
  unsigned int len = hex_value[n];
  if (len == 0) len = 16;
  const uint8_t *p = c->bytes(len);
  if (p == nullptr) return false;
  kodo_vma v = 0;
  for (unsigned int i = 0; i < len; i++) {
    if (!simple_ishex(p[i])) return false;
    v = (v << 4) | hex_value[p[i]];
  }
  *value = v;
  return true;
}

/* A name at the cursor: a length digit (0 for 16), then the characters.  */
static bool getsym(kodo_cursor *c, std::string *name) {
  uint8_t n = c->get8();
  if (!c->ok() || !simple_ishex(n)) return false;
  unsigned int len = hex_value[n];
  if (len == 0) len = 16;
  const uint8_t *p = c->bytes(len);
  if (p == nullptr) return false;
  name->assign((const char *)p, len);
  return true;
}

static char *pool_string(kodo_file *file, const std::string &s) {
  auto *r = (char *)kodo_alloc(file, s.size() + 1);
  if (r != nullptr) memcpy(r, s.c_str(), s.size() + 1);
  return r;
}

/* Handles one record of the given type.  */
static bool first_phase(kodo_file *file, int type, kodo_cursor c) {
  switch (type) {
    case '6': {
      kodo_vma addr;
      if (!getvalue(&c, &addr)) return false;
      /* Bytes that would run past the end of the address space wrap.  */
      if (addr + c.left() / 2 < addr) return false;
      while (!c.at_end()) {
        const uint8_t *pair = c.bytes(2);
        uint8_t byte;
        size_t bad;
        if (pair == nullptr || !simple_decode_hex(pair, 1, &byte, &bad)) return false;
        tekhex_chunk *d = find_chunk(file, addr, true);
        if (d == nullptr) return false;
        d->chunk_data[addr & CHUNK_MASK] = byte;
        d->chunk_init[addr & CHUNK_MASK] = 1;
        addr++;
      }
      return true;
    }

    case '3': {
      std::string name;
      if (!getsym(&c, &name)) return false;
      /* Records of the absolute section carry symbols only.  */
      kodo_section *section =
          name == kodo_abs_section_ptr->name ? kodo_abs_section_ptr : kodo_get_section_by_name(file, name.c_str());
      if (section == nullptr) {
        char *n = pool_string(file, name);
        if (n == nullptr) return false;
        section = kodo_make_section(file, n);
        if (section == nullptr) return false;
      }
      while (!c.at_end()) {
        int item = c.get8();
        switch (item) {
          case '1': {
            kodo_vma low, high;
            if (!getvalue(&c, &low) || !getvalue(&c, &high) || high < low || kodo_is_abs_section(section)) return false;
            /* The image is at the address that runs it: what is copied
               from here by load address lands at the same place.  */
            section->vma = section->lma = low;
            section->size = high - low;
            section->flags = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
            break;
          }
          case '0':
          case '2':
          case '3':
          case '4':
          case '6':
          case '7':
          case '8': {
            auto *s = (tekhex_symbol *)kodo_zalloc(file, sizeof(tekhex_symbol));
            if (s == nullptr) return false;
            kodo_vma val;
            if (!getsym(&c, &name) || !getvalue(&c, &val)) return false;
            char *n = pool_string(file, name);
            if (n == nullptr) return false;
            s->symbol.owner = file;
            s->symbol.name = n;
            s->symbol.section = section;
            s->symbol.flags = item < '5' ? SYM_GLOBAL : SYM_LOCAL;
            s->symbol.value = val - section->vma;
            tekhex_data *tdata = tekhex_tdata(file);
            s->prev = tdata->symbols;
            tdata->symbols = s;
            file->symbol_count++;
            file->flags |= HAS_SYMS;
            break;
          }
          default: return false;
        }
      }
      return true;
    }

    default: return true;
  }
}

/* Reads every record.  A malformed record makes the file not tekhex.  */
static bool pass_over(kodo_file *file) {
  simple_input in;
  if (!simple_input_start(&in, file, 0)) return false;
  for (;;) {
    int c;
    while ((c = simple_getc(&in)) >= 0 && c != '%')
      ;
    if (c < 0) return kodo_get_error() != kodo_error_system_call;
    uint8_t hdr[5];
    if (simple_read(&in, hdr, 5) != 5) return false;
    if (!simple_ishex(hdr[0]) || !simple_ishex(hdr[1])) return true;
    int len = ((hex_value[hdr[0]] << 4) | hex_value[hdr[1]]) - 5;
    if (len < 0 || len >= 255) {
      kodo_set_error(kodo_error_wrong_format);
      return false;
    }
    uint8_t payload[255];
    if (simple_read(&in, payload, (size_t)len) != (size_t)len) return false;
    if (!first_phase(file, hdr[2], kodo_cursor::make(payload, (size_t)len))) {
      if (kodo_get_error() != kodo_error_no_memory) kodo_set_error(kodo_error_wrong_format);
      return false;
    }
  }
}

static const kodo_target *tekhex_object_p(kodo_file *file) {
  tekhex_init();
  uint8_t b[4];
  if (kodo_seek(file, 0, SEEK_SET) != 0 || kodo_bread(b, 4, file) != 4) return nullptr;
  if (b[0] != '%' || !simple_ishex(b[1]) || !simple_ishex(b[2]) || !simple_ishex(b[3])) return nullptr;

  kodo_preserve preserve;
  if (!kodo_preserve_save(file, &preserve)) return nullptr;
  preserve.marker = kodo_alloc(file, 1);
  if (preserve.marker == nullptr || !tekhex_mkobject(file) || !pass_over(file)) {
    kodo_preserve_restore(file, &preserve);
    return nullptr;
  }
  kodo_preserve_finish(file, &preserve);
  return file->target;
}

/* Moves COUNT bytes between LOCATION and the image, from the section's
   address plus OFFSET on.  */
static bool move_section_contents(kodo_file *file, kodo_section *section, uint8_t *location, kodo_file_ptr offset,
                                  kodo_size_type count, bool get) {
  kodo_vma addr = section->vma + (kodo_vma)offset;
  for (kodo_size_type i = 0; i < count; i++, addr++) {
    unsigned int low = (unsigned int)(addr & CHUNK_MASK);
    if (get) {
      tekhex_chunk *d = find_chunk(file, addr, false);
      location[i] = d != nullptr && d->chunk_init[low] ? d->chunk_data[low] : 0;
    } else {
      tekhex_chunk *d = find_chunk(file, addr, true);
      if (d == nullptr) return false;
      d->chunk_data[low] = location[i];
      if (location[i] != 0) d->chunk_init[low] = 1;
    }
  }
  return true;
}

/* The image holds the bytes of loaded or allocated sections only: another
   section has no place in it, and moving its contents fails with that
   cause.  */
static bool tekhex_holds(const kodo_section *section) {
  if ((section->flags & (SEC_LOAD | SEC_ALLOC)) != 0) return true;
  kodo_set_error(kodo_error_nonrepresentable_section);
  return false;
}

static bool tekhex_get_section_contents(kodo_file *file, kodo_section *section, void *location, kodo_file_ptr offset,
                                        kodo_size_type count) {
  if (!tekhex_holds(section)) return false;
  return move_section_contents(file, section, (uint8_t *)location, offset, count, true);
}

static bool tekhex_set_arch_mach(kodo_file *file, kodo_architecture arch, unsigned long mach) {
  return kodo_default_set_arch_mach(file, arch, mach);
}

/* Whether a section of an output is part of the image (has a section
   record and data).  */
static bool in_image(const kodo_section *section) { return (section->flags & SEC_ALLOC) != 0; }

/* Encodes a number with the fewest digits that hold it, up to the 16 a
   number carries (a count of 16 is written as 0): the end of a range that
   reaches the top of the 32-bit space takes nine.  */
static void writevalue(std::string *dst, kodo_vma value) {
  uint64_t v = value;
  int len = 16;
  while (len > 1 && ((v >> ((len - 1) * 4)) & 0xf) == 0) len--;
  static const char digits[] = "0123456789ABCDEF";
  dst->push_back(digits[len & 0xf]);
  for (int i = len - 1; i >= 0; i--) dst->push_back(digits[(v >> (i * 4)) & 0xf]);
}

static void writesym(std::string *dst, const char *sym) {
  size_t len = sym != nullptr ? strlen(sym) : 0;
  static const char digits[] = "0123456789ABCDEF";
  if (len >= 16) {
    dst->push_back('0');
    dst->append(sym, 16);
  } else if (len == 0)
    dst->append("1$");
  else {
    dst->push_back(digits[len]);
    dst->append(sym, len);
  }
}

/* Whether the section records can be written so that a reader finds the
   same sections (the first that cannot is reported): the addresses of
   each must fit the 32-bit image, no two may have the same name as
   written, since a record names its section and a name holds at most 16
   characters, and no two loaded sections may share an address, since the
   image holds one byte at each.  Asked before the image is made and
   before the section records are written.  */
static bool tekhex_sections_fit(kodo_file *file) {
  std::unordered_map<std::string, const kodo_section *> written;
  std::vector<const kodo_section *> loaded;
  for (kodo_section *s = file->sections; s != nullptr; s = s->next) {
    if (!in_image(s)) continue;
    if (!_kodo_section_fits_or_report(file, s, kodo_fit_addresses, s->vma, s->size, 32)) return false;
    std::string name;
    writesym(&name, s->name);
    auto seen = written.emplace(name, s);
    if (!seen.second) {
      kodo_error_handler(_("%B: sections `%s' and `%s' have the same name in Tektronix hex, which keeps 16 "
                           "characters of a name"),
                         file, seen.first->second->name, s->name);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    if ((s->flags & SEC_LOAD) != 0 && s->size != 0) loaded.push_back(s);
  }
  std::stable_sort(loaded.begin(), loaded.end(),
                   [](const kodo_section *a, const kodo_section *b) { return a->vma < b->vma; });
  for (size_t i = 1; i < loaded.size(); i++)
    if (loaded[i]->vma - loaded[i - 1]->vma < loaded[i - 1]->size) {
      kodo_error_handler(_("%B: sections `%s' and `%s' share addresses in Tektronix hex, which keeps one byte at "
                           "each address"),
                         file, loaded[i - 1]->name, loaded[i]->name);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
  return true;
}

static bool tekhex_set_section_contents(kodo_file *file, kodo_section *section, const void *location,
                                        kodo_file_ptr offset, kodo_size_type count) {
  tekhex_data *tdata = tekhex_tdata(file);
  /* Chunks are made for every loadable section first, in section order,
     which fixes the order in which the data is written.  */
  if (!tdata->sections_chunked) {
    if (!tekhex_sections_fit(file)) return false;
    tdata->sections_chunked = true;
    for (kodo_section *s = file->sections; s != nullptr; s = s->next)
      if ((s->flags & SEC_LOAD) != 0)
        for (kodo_vma vma = s->vma & ~CHUNK_MASK; vma < s->vma + s->size; vma += CHUNK_MASK)
          if (find_chunk(file, vma, true) == nullptr) return false;
  }
  /* Only what is loaded has an address in the image: the contents of
     other sections (comments, debugging information) are left out, as
     the section records leave them out.  */
  if (!in_image(section)) return true;
  return move_section_contents(file, section, (uint8_t *)location, offset, count, false);
}

/* Writes one record; false when the write fails.  */
static bool out(kodo_file *file, int type, const std::string &payload) {
  static const char digits[] = "0123456789ABCDEF";
  std::string rec;
  unsigned int len = (unsigned int)payload.size() + 5;
  rec.push_back('%');
  rec.push_back(digits[(len >> 4) & 0xf]);
  rec.push_back(digits[len & 0xf]);
  rec.push_back((char)type);
  unsigned int sum = sum_block[(uint8_t)rec[1]] + sum_block[(uint8_t)rec[2]] + sum_block[(uint8_t)type];
  for (unsigned char ch : payload) sum += sum_block[ch];
  rec.push_back(digits[(sum >> 4) & 0xf]);
  rec.push_back(digits[sum & 0xf]);
  rec += payload;
  rec.push_back('\n');
  return kodo_bwrite(rec.data(), rec.size(), file) == rec.size();
}

/* The type digit of a symbol of the given class; 0 for symbols that
   cannot be written (common, undefined and indirect).  A reader takes the
   digits below 5 as global: a symbol whose class letter tells no binding
   (weak, unique, an indirect function, or one of a section of no known
   kind) is global unless it is local.  */
static int tekhex_type_digit(const kodo_symbol *sym, int symclass) {
  switch (symclass) {
    case 'A': return '2';
    case 'a': return '6';
    case 'T': return '3';
    case 't': return '7';
    case 'D':
    case 'B':
    case 'O': return '4';
    case 'd':
    case 'b':
    case 'o': return '8';
    case 'C':
    case 'U':
    case 'w':
    case 'v':
    case 'I': return 0;
    case 'i':
    case 'u':
    case 'W':
    case 'V':
    case '?': {
      bool global = (sym->flags & SYM_LOCAL) == 0;
      if (kodo_is_abs_section(sym->section)) return global ? '2' : '6';
      if (sym->section->flags & SEC_CODE) return global ? '3' : '7';
      return global ? '4' : '8';
    }
    default:
      /* Other defined symbols (read-only data, small data ...) are
         written as data, other or common-block symbols.  */
      return symclass >= 'A' && symclass <= 'Z' ? '4' : '8';
  }
}

/* The section a symbol's record names (the output section of a linked
   symbol's input section) and the offset of the symbol's section in it;
   null when the symbol has no record.  */
static kodo_section *record_section(const kodo_symbol *sym, int symclass, kodo_vma *offset) {
  /* Only a symbol without a binding or a section has no record.  */
  if (symclass == '?' && (sym->section == nullptr || !(sym->flags & (SYM_GLOBAL | SYM_LOCAL)))) return nullptr;
  kodo_section *sec = sym->section;
  kodo_section *osec = sec->output_section != nullptr ? sec->output_section : sec;
  *offset = osec != sec ? sec->output_offset : 0;
  /* A symbol of a section left out of the image has no address there.  */
  if (!kodo_is_abs_section(osec) && !in_image(osec)) return nullptr;
  return osec;
}

/* Whether the symbol records can be written so that a reader finds the
   same names: two different names may not agree in the 16 characters a
   record keeps (the first such pair is reported).  */
static bool tekhex_symbols_fit(kodo_file *file) {
  std::unordered_map<std::string, const char *> written;
  for (unsigned int i = 0; i < file->symbol_count; i++) {
    kodo_symbol *sym = file->output_symbols[i];
    int symclass = kodo_decode_symclass(sym);
    kodo_vma offset;
    /* A symbol that cannot be written at all is refused when met.  */
    if (record_section(sym, symclass, &offset) == nullptr || tekhex_type_digit(sym, symclass) == 0) continue;
    const char *full = sym->name != nullptr ? sym->name : "";
    std::string name;
    writesym(&name, full);
    auto seen = written.emplace(name, full);
    if (!seen.second && strcmp(seen.first->second, full) != 0) {
      kodo_error_handler(_("%B: symbols `%s' and `%s' have the same name in Tektronix hex, which keeps 16 "
                           "characters of a name"),
                         file, seen.first->second, full);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
  }
  return true;
}

static bool tekhex_write_object_contents(kodo_file *file) {
  tekhex_init();
  tekhex_data *tdata = tekhex_tdata(file);
  if (!tekhex_sections_fit(file) || !tekhex_symbols_fit(file)) return false;
  std::string payload;

  for (tekhex_chunk *d = tdata->data; d != nullptr; d = d->next)
    for (unsigned int addr = 0; addr < CHUNK_SIZE; addr += 32) {
      bool need = false;
      for (unsigned int low = 0; low < 32; low++)
        if (d->chunk_init[addr + low]) {
          need = true;
          break;
        }
      if (!need) continue;
      payload.clear();
      writevalue(&payload, d->vma + addr);
      for (unsigned int low = 0; low < 32; low++) {
        char hex[2];
        simple_put_hex2(hex, d->chunk_data[addr + low]);
        payload.append(hex, 2);
      }
      if (!out(file, '6', payload)) return false;
    }

  for (kodo_section *s = file->sections; s != nullptr; s = s->next) {
    if (!in_image(s)) continue;
    payload.clear();
    writesym(&payload, s->name);
    payload.push_back('1');
    writevalue(&payload, s->vma);
    writevalue(&payload, s->vma + s->size);
    if (!out(file, '3', payload)) return false;
  }

  for (unsigned int i = 0; i < file->symbol_count; i++) {
    kodo_symbol *sym = file->output_symbols[i];
    int symclass = kodo_decode_symclass(sym);
    if (symclass == '?' && (sym->section == nullptr || !(sym->flags & (SYM_GLOBAL | SYM_LOCAL)))) continue;
    int digit = tekhex_type_digit(sym, symclass);
    if (digit == 0) {
      kodo_set_error(kodo_error_wrong_format);
      return false;
    }
    /* A linked symbol still names its input section: the record names
       the output section, and the address is taken there.  */
    kodo_vma offset;
    kodo_section *osec = record_section(sym, symclass, &offset);
    if (osec == nullptr) continue;
    payload.clear();
    writesym(&payload, osec->name);
    payload.push_back((char)digit);
    writesym(&payload, sym->name);
    writevalue(&payload, sym->value + osec->vma + offset);
    if (!out(file, '3', payload)) return false;
  }

  static const char end[] = "%0781010\n";
  return kodo_bwrite(end, sizeof end - 1, file) == sizeof end - 1;
}

static int tekhex_sizeof_headers(kodo_file *, kodo_link_info *) { return 0; }

static long tekhex_get_symtab_upper_bound(kodo_file *file) {
  return (long)((file->symbol_count + 1) * sizeof(kodo_symbol *));
}

static long tekhex_canonicalize_symtab(kodo_file *file, kodo_symbol **table) {
  unsigned int n = 0;
  for (tekhex_symbol *p = tekhex_tdata(file)->symbols; p != nullptr; p = p->prev) n++;
  /* The list is newest first; the table is in the order of making.  */
  unsigned int i = n;
  for (tekhex_symbol *p = tekhex_tdata(file)->symbols; p != nullptr; p = p->prev) table[--i] = &p->symbol;
  table[n] = nullptr;
  return n;
}

static kodo_symbol *tekhex_make_empty_symbol(kodo_file *file) {
  auto *s = (tekhex_symbol *)kodo_zalloc(file, sizeof(tekhex_symbol));
  if (s == nullptr) return nullptr;
  s->symbol.owner = file;
  return &s->symbol;
}

static void tekhex_get_symbol_info(kodo_file *, kodo_symbol *symbol, kodo_symbol_summary *ret) {
  kodo_symbol_info(symbol, ret);
}

static void tekhex_print_symbol(kodo_file *file, FILE *stream, kodo_symbol *symbol, kodo_print_symbol_type how) {
  switch (how) {
    case kodo_print_symbol_name: fprintf(stream, "%s", symbol->name); break;
    case kodo_print_symbol_all:
      kodo_print_symbol_vandf(file, stream, symbol);
      fprintf(stream, " %-5s %s", symbol->section->name, symbol->name);
      break;
    default: break;
  }
}

static constexpr kodo_target tekhex_target() {
  kodo_target t = kodo_simple_target_pattern();
  t.name = "tekhex";
  t.family = kodo_family_tekhex;
  t.file_flag_mask = (EXEC_P | HAS_SYMS | HAS_LINENO | HAS_DEBUG | HAS_RELOC | HAS_LOCALS | WP_TEXT | D_PAGED);
  t.section_flag_mask = (SEC_CODE | SEC_DATA | SEC_ROM | SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC);
  t.check_format[kodo_object] = tekhex_object_p;
  t.set_format[kodo_object] = tekhex_mkobject;
  t.write_contents[kodo_object] = tekhex_write_object_contents;
  t.get_section_contents = tekhex_get_section_contents;
  t.get_symtab_upper_bound = tekhex_get_symtab_upper_bound;
  t.canonicalize_symtab = tekhex_canonicalize_symtab;
  t.make_empty_symbol = tekhex_make_empty_symbol;
  t.print_symbol = tekhex_print_symbol;
  t.get_symbol_info = tekhex_get_symbol_info;
  t.set_arch_mach = tekhex_set_arch_mach;
  t.set_section_contents = tekhex_set_section_contents;
  t.sizeof_headers = tekhex_sizeof_headers;
  return t;
}

const kodo_target tekhex_vec = tekhex_target();
