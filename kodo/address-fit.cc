/* Whether addresses, sizes and file offsets fit the fields of an output
   that holds them in fewer than 64 bits: the writers ask before they lay
   anything out, so that a value is refused instead of being cut.  */

#include "kodo/libkodo.h"

#include <cinttypes>
#include <cstdio>
#include <string>

// Tests values and ranges against a field width in bits, and reports those that do not fit. The
// plain tests only answer; the reporting functions also print a message, set the library's error
// and return false, so a writer can stop at once. The section forms build the subject of the
// message and pass it to _kodo_fits_or_report. A width of 64 or more is handled apart, as shifting
// a 64-bit value that far is undefined.
kodo_vma kodo_address_max(unsigned int bits) { return bits >= 64 ? ~kodo_vma(0) : (kodo_vma(1) << bits) - 1; }

bool kodo_value_fits(kodo_vma value, unsigned int bits) { return value <= kodo_address_max(bits); }

// Compares size - 1 with the room left after start, so no sum can wrap. In 32 bits, start
// 0xfffffff0 leaves 0xf: size 0x10 fits and 0x11 does not. An empty range needs only its start to
// fit.
bool kodo_range_fits(kodo_vma start, kodo_size_type size, unsigned int bits) {
  kodo_vma max = kodo_address_max(bits);
  return start <= max && (size == 0 || size - 1 <= max - start);
}

bool _kodo_fits_or_report(kodo_file *file, const char *subject, kodo_fit_place place, kodo_vma start,
                          kodo_size_type size, unsigned int bits) {
  char first[20], last[20];
  // The size is tested apart from the range because it has a field of its own: 0x100000000 bytes
  // at address 0 end at 0xffffffff, which fits 32 bits, while the size does not.
  if (!kodo_value_fits(size, bits)) {
    snprintf(first, sizeof first, "%016" PRIx64, (uint64_t)size);
    kodo_error_handler(_("%B: %s size 0x%s does not fit in %u bits"), file, subject, first, bits);
  } else if (!kodo_range_fits(start, size, bits)) {
    snprintf(first, sizeof first, "%016" PRIx64, (uint64_t)start);
    // An empty range is shown as ending at its start, not one below it.
    snprintf(last, sizeof last, "%016" PRIx64, (uint64_t)(size == 0 ? start : start + size - 1));
    switch (place) {
      case kodo_fit_addresses:
        kodo_error_handler(_("%B: %s at [0x%s,0x%s] does not fit in %u bits"), file, subject, first, last, bits);
        break;
      case kodo_fit_load_addresses:
        kodo_error_handler(_("%B: %s loaded at [0x%s,0x%s] does not fit in %u bits"), file, subject, first, last, bits);
        break;
      case kodo_fit_file_offsets:
        kodo_error_handler(_("%B: %s at file offsets [0x%s,0x%s] does not fit in %u bits"), file, subject, first, last,
                           bits);
        break;
    }
  } else
    return true;
  kodo_set_error(place == kodo_fit_file_offsets ? kodo_error_file_too_big : kodo_error_bad_value);
  return false;
}

bool _kodo_section_part_fits_or_report(kodo_file *file, const char *part, const kodo_section *section,
                                       kodo_fit_place place, kodo_vma start, kodo_size_type size, unsigned int bits) {
  if (kodo_range_fits(start, size, bits) && kodo_value_fits(size, bits)) return true;
  // The subject is built only after a test has failed, so the usual case allocates no string.
  std::string subject = std::string(part) + " `" + section->name + "'";
  return _kodo_fits_or_report(file, subject.c_str(), place, start, size, bits);
}

bool _kodo_section_fits_or_report(kodo_file *file, const kodo_section *section, kodo_fit_place place, kodo_vma start,
                                  kodo_size_type size, unsigned int bits) {
  return _kodo_section_part_fits_or_report(file, _("section"), section, place, start, size, bits);
}

bool _kodo_start_fits_or_report(kodo_file *file, unsigned int bits) {
  if (kodo_value_fits(file->start_address, bits)) return true;
  char value[20];
  snprintf(value, sizeof value, "%016" PRIx64, (uint64_t)file->start_address);
  kodo_error_handler(_("%B: start address 0x%s does not fit in %u bits"), file, value, bits);
  kodo_set_error(kodo_error_bad_value);
  return false;
}
