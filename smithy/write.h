// Relaxation and the object writer.
#ifndef SMITHY_WRITE_H
#define SMITHY_WRITE_H

// Relaxation (relax.cc).
kodo_vma relax_align(kodo_vma address, int alignment);
// Returns nonzero when the sweep changed something, so the caller repeats it on the same list,
// raising pass by one from 0, until it returns 0. Errors about .org moving backwards wait for pass
// 2.
int relax_segment(asm_frag *first, kodo_section *sec, int pass);
void relax_all_sections();

// Object writing (write.cc).
void write_object_file();
void size_seg(kodo_file *file, kodo_section *sec, void *data);
void write_contents(kodo_file *file, kodo_section *sec, void *data);
void renumber_sections(kodo_file *file, kodo_section *sec, void *counter);
void number_to_chars_bigendian(char *buf, kodo_vma value, int n);
void number_to_chars_littleendian(char *buf, kodo_vma value, int n);
void write_print_statistics(FILE *file);

#endif
