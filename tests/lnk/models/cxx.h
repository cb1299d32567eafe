// The classes both modules know.
struct Error {
  explicit Error(int c) : code(c) {}
  // Being defined out of line in the library makes this the key function under the Itanium C++
  // ABI, so the vtable and the type information are emitted there.
  virtual ~Error();
  virtual const char *what() const;
  int code;
};
struct NotFound : Error {
  explicit NotFound(int c) : Error(c) {}
  const char *what() const override;
};
struct Shape {
  virtual ~Shape();
  virtual int area() const = 0;
  virtual const char *name() const;
};
struct Square : Shape {
  explicit Square(int s) : side(s) {}
  int area() const override;
  const char *name() const override;
  int side;
};
struct Guard {
  explicit Guard(const char *w) : what(w) {}
  ~Guard();
  // Borrowed, not copied: the string must outlive the guard.
  const char *what;
};

Shape *make_shape(int side);
void lib_throw(int kind);
int lib_catch(void (*f)(int), int kind);
void lib_pass(void (*f)(int), int kind);
const char *lib_describe(const Shape &s);
