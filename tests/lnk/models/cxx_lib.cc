// Classes of the library with virtual functions, exceptions it throws and
// catches, and RTTI it uses on the program's objects.
extern "C" int printf(const char *, ...);

#include "cxx.h"

Error::~Error() {}
const char *Error::what() const { return "error"; }
const char *NotFound::what() const { return "not found"; }
Shape::~Shape() {}
const char *Shape::name() const { return "shape"; }
int Square::area() const { return side * side; }
const char *Square::name() const { return "square"; }

Shape *make_shape(int side) { return new Square(side); }

void lib_throw(int kind) {
  // Kind 0 gives a NotFound of 404, kind 1 an Error of 500, and kind 2 falls through to the int
  // 20.
  if (kind == 0) throw NotFound(404);
  if (kind == 1) throw Error(500);
  throw kind * 10;
}

int lib_catch(void (*f)(int), int kind) {
  try {
    // NotFound has to be caught before its base Error, which would take it too. The added 1 shows
    // which handler ran: a code of 7 comes back as 8.
    f(kind);
  } catch (const NotFound &e) {
    return e.code + 1;
  } catch (const Error &e) {
    return e.code;
  } catch (int v) {
    return v;
  }
  // Reached only when F returns without throwing.
  return -1;
}

void lib_pass(void (*f)(int), int kind) {
  // Destroyed while an exception from F passes through, which prints its line before the caller's
  // handler runs.
  Guard g("lib_pass");
  f(kind);
}

const char *lib_describe(const Shape &s) {
  if (const Square *q = dynamic_cast<const Square *>(&s)) return q->side > 2 ? "big square" : "small square";
  return s.name();
}

Guard::~Guard() { printf("unwound %s\n", what); }
