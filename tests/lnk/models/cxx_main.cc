// The program catches what the library throws, by its class and by a base
// class, has the library catch what it throws, unwinds through the
// library's frames, and gives the library a class of its own derived from
// one of the library's.
extern "C" int printf(const char *, ...);

#include "cxx.h"

struct Triangle : Shape {
  int area() const override { return 6; }
  const char *name() const override { return "triangle"; }
};
struct Custom : NotFound {
  Custom() : NotFound(7) {}
  const char *what() const override { return "custom"; }
};

static void main_throw(int kind) {
  if (kind == 0) throw Custom();
  lib_throw(kind);
}

int main() {
  for (int kind = 0; kind < 3; kind++) {
    try {
      lib_throw(kind);
    } catch (const NotFound &e) {
      printf("caught not found %d %s\n", e.code, e.what());
    } catch (const Error &e) {
      printf("caught error %d %s\n", e.code, e.what());
    } catch (int v) {
      printf("caught int %d\n", v);
    }
  }
  printf("lib caught %d %d %d\n", lib_catch(main_throw, 0), lib_catch(main_throw, 1), lib_catch(lib_throw, 2));
  try {
    lib_pass(main_throw, 0);
  } catch (const Error &e) {
    printf("through the library %s %d %d\n", e.what(), e.code, dynamic_cast<const Custom *>(&e) != 0);
  }
  Shape *s = make_shape(3);
  Triangle t;
  Shape *shapes[] = {s, &t};
  for (Shape *p : shapes)
    printf("%s %d %s %d\n", p->name(), p->area(), lib_describe(*p), dynamic_cast<Square *>(p) != 0);
  Square small(2);
  printf("%s %d\n", lib_describe(small), static_cast<Shape &>(small).area());
  delete s;
  return 0;
}
