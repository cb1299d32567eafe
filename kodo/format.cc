/* Format recognition: which vector of the target list reads a file.  */

#include "kodo/libkodo.h"

#include <cstdlib>
#include <cstring>

// Finds the target that can read a file by running the check_format functions of the candidates,
// and sets the format of files being written. kodo_check_format_matches tries a named target
// first, then walks kodo_target_vector, collecting full and partial matches; the default target, a
// single match or kodo_associated_vector settles the choice. Probes report through the shared
// error value as well as their result, so it is primed before each one and read right after.
// Success leaves target and format set on the handle, while failure puts back the earlier target
// and format data.
bool kodo_check_format(kodo_file *file, kodo_format format) { return kodo_check_format_matches(file, format, nullptr); }

// Turns a probe's error into a plain mismatch, so that the search moves on to the next target. A
// system error or exhausted memory is kept, and ends the search.
void _kodo_probe_not_this_format(void) {
  kodo_error error = kodo_get_error();
  if (error != kodo_error_system_call && error != kodo_error_no_memory) kodo_set_error(kodo_error_wrong_format);
}

// When the file is ambiguous and matching is given, *matching receives a null-terminated array of
// target names. The caller frees the array but not the names, which belong to the targets. In
// other outcomes it stays null.
bool kodo_check_format_matches(kodo_file *abfd, kodo_format format, char ***matching) {
  if (matching) *matching = nullptr;
  if ((abfd->direction != kodo_read_direction && abfd->direction != kodo_both_direction) ||
      abfd->format >= kodo_type_end) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  // A file already recognised is not probed again; asking for a different format simply yields
  // false.
  if (abfd->format != kodo_unknown) return abfd->format == format;
  /* A probe that ran out of memory ended recognition: checking for another
     format would only call a sound file unrecognised.  */
  if (abfd->recognition_out_of_memory) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }

  const kodo_target *save_targ = abfd->target;
  void *save_format_data = abfd->format_data;
  const kodo_target *default_vec = _kodo_default_target();

  /* Full matches fill the array from 0, partial ones from n_list.  */
  size_t n_list = 1;
  // Counting from 1 leaves room for a terminator. With 3 targets n_list is 4 and the array has 8
  // places: full matches use 0 to 2, partial ones 4 to 6, and the closing null fits at 3 or
  // before.
  for (const kodo_target *const *t = kodo_target_vector; *t; t++) n_list++;
  const kodo_target **matching_vector = nullptr;
  if (matching || *kodo_associated_vector) {
    matching_vector = (const kodo_target **)kodo_malloc2(2 * n_list, sizeof(*matching_vector));
    if (matching_vector == nullptr) return false;
  }

  // Set ahead of the probes, so they see the format being tried; the failure exits put
  // kodo_unknown back.
  abfd->format = format;
  const kodo_target *right_targ = nullptr;
  const kodo_target *ar_right_targ = nullptr;
  int match_count = 0;
  int partial_count = 0;
  /* The archive data of the last archive probe that succeeded; a later
     success replaces it, so its member cache goes.  */
  kodo_archive_data *probe_data = nullptr;

  if (!abfd->target_defaulted) {
    if (kodo_seek(abfd, 0, SEEK_SET) != 0) goto err_ret;
    // A probe that returns null without setting an error then counts as a mismatch, not as
    // whatever error was left from before.
    kodo_set_error(kodo_error_wrong_format);
    right_targ = abfd->target->check_format[format](abfd);
    if (right_targ) goto ok_ret;
    /* Memory that ran out is no verdict on the file, and a file of the
       named format that fails to read (cut short, the system failed) is
       not looked at as another.  */
    kodo_error err = kodo_get_error();
    if (err != kodo_error_wrong_format && err != kodo_error_wrong_object_format &&
        err != kodo_error_file_ambiguously_recognized)
      goto err_ret;
    if (format == kodo_archive && save_targ && strcmp(save_targ->name, "binary") == 0) {
      kodo_set_error(kodo_error_file_not_recognized);
      goto err_ret;
    }
  }

  for (const kodo_target *const *target = kodo_target_vector; *target; target++) {
    /* The raw format reads anything, so only when it is named.  */
    if (strcmp((*target)->name, "binary") == 0) continue;
    // The named target has had its turn above, and a second try could count it twice.
    if (!abfd->target_defaulted && *target == save_targ) continue;
    abfd->target = *target;
    if (kodo_seek(abfd, 0, SEEK_SET) != 0) goto err_ret;
    kodo_set_error(kodo_error_wrong_format);
    const kodo_target *temp = (*target)->check_format[format](abfd);
    kodo_error err = kodo_get_error();
    if (temp && format == kodo_archive) {
      kodo_archive_data *data = kodo_ardata(abfd);
      if (probe_data && probe_data != data) _kodo_archive_close_cache(probe_data);
      probe_data = data;
    }
    // An archive without a symbol map counts as only a partial match, even though its probe
    // succeeded. A full match by the default target ends the search at once.
    if (temp && (format != kodo_archive || abfd->has_armap)) {
      if (temp == default_vec) {
        right_targ = temp;
        goto ok_ret;
      }
      if (matching_vector) matching_vector[match_count] = temp;
      match_count++;
      right_targ = temp;
    } else if (temp || err == kodo_error_wrong_object_format || err == kodo_error_file_ambiguously_recognized) {
      if (matching_vector) matching_vector[n_list + partial_count] = *target;
      partial_count++;
      // Once the default target is among the partial matches it is kept, so that it can win below
      // if there is no full match.
      if (ar_right_targ != default_vec) ar_right_targ = *target;
    } else if (err != kodo_error_wrong_format)
      goto err_ret;
  }

  if (match_count == 0) {
    if (ar_right_targ && ar_right_targ == default_vec) {
      right_targ = ar_right_targ;
      goto ok_ret;
    }
    // Partial matches count only when there is no full one. With n_list 4 and two of them, places
    // 4 and 5 move to 0 and 1, where the code below expects them.
    match_count = partial_count;
    if (match_count == 1)
      right_targ = ar_right_targ;
    else if (match_count > 1 && matching_vector)
      memmove(matching_vector, matching_vector + n_list, match_count * sizeof(*matching_vector));
  }

  if (match_count > 1 && matching_vector)
    for (const kodo_target *const *assoc = kodo_associated_vector; *assoc; assoc++)
      for (int i = 0; i < match_count; i++)
        if (matching_vector[i] == *assoc) {
          // The order of kodo_associated_vector decides: its first entry found among the matches
          // wins.
          right_targ = *assoc;
          goto ok_ret;
        }

  if (match_count == 1) goto ok_ret;

  if (match_count == 0) {
    kodo_set_error(kodo_error_file_not_recognized);
    goto err_ret;
  }

  /* Ambiguous.  */
  abfd->target = save_targ;
  if (probe_data) _kodo_archive_close_cache(probe_data);
  abfd->format_data = save_format_data;
  abfd->format = kodo_unknown;
  kodo_set_error(kodo_error_file_ambiguously_recognized);
  if (matching) {
    // The names overwrite the targets in the same array, which works because each place is read
    // before it is written.
    char **names = (char **)matching_vector;
    for (int i = 0; i < match_count; i++) names[i] = (char *)matching_vector[i]->name;
    names[match_count] = nullptr;
    *matching = names;
  } else
    free(matching_vector);
  return false;

ok_ret:
  abfd->target = right_targ;
  if (abfd->direction == kodo_both_direction) abfd->output_has_begun = 1;
  free(matching_vector);
  return true;

err_ret:
  // The error is examined before the cleanup calls, and the mark makes later checks of this file
  // fail at once.
  if (kodo_get_error() == kodo_error_no_memory) abfd->recognition_out_of_memory = 1;
  abfd->target = save_targ;
  if (probe_data) _kodo_archive_close_cache(probe_data);
  abfd->format_data = save_format_data;
  abfd->format = kodo_unknown;
  free(matching_vector);
  return false;
}

bool kodo_set_format(kodo_file *file, kodo_format format) {
  if (file->direction == kodo_read_direction || file->direction == kodo_both_direction ||
      file->format >= kodo_type_end) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  if (file->format != kodo_unknown) return file->format == format;
  // Set before the call and taken back if the target refuses, so a failed attempt can be followed
  // by another.
  file->format = format;
  if (!file->target->set_format[format](file)) {
    file->format = kodo_unknown;
    return false;
  }
  return true;
}

const char *kodo_format_string(kodo_format format) {
  switch (format) {
    case kodo_unknown: return "unknown";
    case kodo_object: return "object";
    case kodo_archive: return "archive";
    case kodo_core: return "core";
    default: return "invalid";
  }
}
