// Demangling cases shared by the table tests and the robustness test: style,
// options, mangled text, expected text (null: the name does not demangle).
#ifndef TESTS_DEMANGLE_CASES_H
#define TESTS_DEMANGLE_CASES_H

#include <cstdlib>
#include <string>

#include "quill/demangle.h"

// Pairs one table of rows per engine with the helper that runs a row. Each row holds all that a
// call needs: demangle_with makes the style current, demangles, puts the old style back and
// returns a string to compare. The table test checks that string against the expected text, while
// the robustness test takes only the mangled names, as seeds that it cuts short and alters under
// many styles and options. A new row therefore feeds both tests. The current style is global state
// shared by these calls.
struct demangle_case {
  demangling_style style;
  // The bits change the expected text, so one name can stand in several rows: "foo__3Bari" gives
  // "Bar::foo(int)" with PA and "Bar::foo" with 0.
  int options;
  const char *mangled;
  // Compared as a whole string, so blanks count: Itanium rows print "char const*" where legacy
  // rows print "char const *".
  const char *expected;
};

// Without DEMANGLE_ANSI a legacy name loses its qualifiers: "foo__FPCc" prints "foo(char *)" with
// P but "foo(char const *)" with PA.
constexpr int P = DEMANGLE_PARAMS;
constexpr int PA = DEMANGLE_PARAMS | DEMANGLE_ANSI;
// DEMANGLE_RETURN_LAST puts a return type behind the parameters, as in "Foo.bar<int>()int".
constexpr int JAVA = DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RETURN_LAST;

// Runs cplus_demangle with the case's style current; "<null>" for no result.
inline std::string demangle_with(demangling_style style, int options, const char *mangled) {
  demangling_style old = current_demangling_style;
  cplus_demangle_set_style(style);
  char *text = cplus_demangle(mangled, options);
  // Put back before the string is built, so an exception from that copy cannot leave the case's
  // style current for later calls.
  cplus_demangle_set_style(old);
  // A std::string cannot be built from a null pointer, so failure becomes a word; check_table
  // turns a null expected text into the same one.
  std::string out = text != nullptr ? text : "<null>";
  // The result belongs to the caller and is already copied; free also accepts the null of a failed
  // name.
  free(text);
  return out;
}

constexpr demangling_style V3 = vexa_v3_demangling;

// A function name here is "_Z", a name and its parameter types, with each identifier led by its
// length. In "_ZNK3Foo3barEv", N and E enclose the nested name, K marks the method const and v is
// the empty parameter list, giving "Foo::bar() const". S_ repeats the first remembered component,
// so "_Z1f1AS_" is "f(A, A)". In "_Z1fIiEvT_", IiE is the argument list <int>, v the return type
// and T_ the first argument. T0_ would be the second, which "_Z1fIiEvT0_" lacks, so that row
// expects no result.
inline const demangle_case itanium_cases[] = {
    // Parameters are read only with DEMANGLE_PARAMS.
    {V3, PA, "_Z3foov", "foo()"},
    {V3, 0, "_Z3foov", "foo"},
    {V3, 0, "_ZNK3Foo3barEv", "Foo::bar"},
    // Constructors, destructors and the names they take.
    {V3, PA, "_ZN3FooC1Ev", "Foo::Foo()"},
    {V3, PA, "_ZN3FooC2Ev", "Foo::Foo()"},
    {V3, PA, "_ZN3FooD0Ev", "Foo::~Foo()"},
    {V3, PA, "_ZNSsC1Ev", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
    {V3, PA, "_Z1fSs", "f(std::string)"},
    {V3, P | DEMANGLE_VERBOSE, "_Z1fSs", "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
    // Substitutions name the type they stand for, not a part of it.
    {V3, PA, "_Z1fPcS_", "f(char*, char*)"},
    {V3, PA, "_Z1f1AS_", "f(A, A)"},
    {V3, PA, "_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >::push_back(int const&)"},
    {V3, PA, "_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo()"},
    {V3, PA, "_ZN1AIiE1fEv", "A<int>::f()"},
    // Template functions encode their return type.
    {V3, PA, "_Z1fIiEvT_", "void f<int>(int)"},
    {V3, PA, "_Z1fIiEPFT_vEv", "int (*f<int>())()"},
    {V3, PA, "_Z1fIiEvT0_", nullptr},
    // Special names.
    {V3, PA, "_ZThn8_N3Foo3barEv", "non-virtual thunk to Foo::bar()"},
    {V3, PA, "_ZTv0_n12_N1B1fEv", "virtual thunk to B::f()"},
    {V3, PA, "_ZTch0_h0_N1B1fEv", "covariant return thunk to B::f()"},
    {V3, PA, "_ZGVZ3foovE1x", "guard variable for foo()::x"},
    {V3, PA, "_ZGVN1a1bE", "guard variable for a::b"},
    {V3, PA, "_ZGR1x", "reference temporary for x"},
    {V3, PA, "_ZTV3Foo", "vtable for Foo"},
    {V3, PA, "_ZTT3Foo", "VTT for Foo"},
    {V3, PA, "_ZTI3Foo", "typeinfo for Foo"},
    {V3, PA, "_ZTS3Foo", "typeinfo name for Foo"},
    {V3, PA, "_ZTC1B0_1A", "construction vtable for A-in-B"},
    {V3, PA, "_GLOBAL__I_main", "global constructors keyed to main"},
    {V3, PA, "_GLOBAL__D_x", "global destructors keyed to x"},
    {V3, PA, "_GLOBAL__I__Z3foov", "global constructors keyed to _Z3foov"},
    {V3, PA, "_GLOBAL__I_", nullptr},
    {V3, PA, "_GLOBAL_.I.x", nullptr},
    // Declarators: function pointers, arrays, pointers to members.
    {V3, PA, "_Z1fPFviE", "f(void (*)(int))"},
    {V3, PA, "_Z1fPFPFivEvE", "f(int (*(*)())())"},
    {V3, PA, "_Z1fRA10_i", "f(int (&) [10])"},
    {V3, PA, "_Z1fPA10_i", "f(int (*) [10])"},
    {V3, PA, "_Z1fA10_A20_i", "f(int [10][20])"},
    {V3, PA, "_Z1fM1AFivE", "f(int (A::*)())"},
    {V3, PA, "_Z1fM1AKFvvE", "f(void (A::*)() const)"},
    {V3, PA, "_Z1fM1Ai", "f(int A::*)"},
    {V3, PA, "_Z1fIFviEEvv", "void f<void ()(int)>()"},
    // Qualifiers.
    {V3, PA, "_ZNK3Foo3barEv", "Foo::bar() const"},
    {V3, PA, "_Z1fPKc", "f(char const*)"},
    {V3, PA, "_Z1fKPc", "f(char* const)"},
    {V3, PA, "_Z1frPi", "f(int* restrict)"},
    {V3, PA, "_Z1fOi", "f(int&&)"},
    {V3, PA, "_Z1fU3fooi", "f(int foo)"},
    {V3, PA, "_Z1fCd", "f(double _Complex)"},
    {V3, PA, "_Z1fGd", "f(double _Imaginary)"},
    {V3, PA, "_Z1fDFis", "f(_Sat _Fract)"},
    {V3, PA, "_Z1fDF16ls", "f(_Sat long _Accum)"},
    {V3, PA, "_Z1fDv4_f", "f(float vector[4])"},
    // Operators.
    {V3, PA, "_ZN3FooplERKS_", "Foo::operator+(Foo const&)"},
    {V3, PA, "_ZN3FoonwEm", "Foo::operator new(unsigned long)"},
    {V3, PA, "_ZN1AnaEm", "A::operator new[](unsigned long)"},
    {V3, PA, "_ZN1AdlEPv", "A::operator delete(void*)"},
    {V3, PA, "_ZN1AixEi", "A::operator[](int)"},
    {V3, PA, "_ZN1AclEv", "A::operator()()"},
    {V3, PA, "_ZN1AltERKS_", "A::operator<(A const&)"},
    {V3, PA, "_ZN1AIiEcviEv", "A<int>::operator int()"},
    {V3, PA, "_ZN1AcvPKcEv", "A::operator char const*()"},
    {V3, PA, "_ZN1Av23fooEv", "A::operator foo()"},
    // Template arguments: blanks between closing brackets, literals, packs.
    {V3, PA, "_Z1fI1AIiEEvv", "void f<A<int> >()"},
    {V3, PA, "_Z1fI1AI1BIiEEEvv", "void f<A<B<int> > >()"},
    {V3, PA, "_Z1fI1AIiEIEEvv", "void f<A<int> >()"},
    {V3, PA, "_Z1fILi5EEvv", "void f<5>()"},
    {V3, PA, "_Z1fILin5EEvv", "void f<-5>()"},
    {V3, PA, "_Z1fILj5EEvv", "void f<5u>()"},
    {V3, PA, "_Z1fILm4EEvv", "void f<4ul>()"},
    {V3, PA, "_Z1fILb1EEvv", "void f<true>()"},
    {V3, PA, "_Z1fILf3f800000EEvv", "void f<(float)[3f800000]>()"},
    {V3, PA, "_Z1fIL1E3EEvv", "void f<(E)3>()"},
    {V3, PA, "_Z1fIXgtLi1ELi2EEEvv", "void f<((1)>(2))>()"},
    {V3, PA, "_Z1fILiEEvv", nullptr},
    {V3, PA, "_Z1fIiIEEvv", "void f<int>()"},
    {V3, PA, "_Z1fIIEiEvv", "void f<int>()"},
    {V3, PA, "_Z1fIiIEcEvv", "void f<int, char>()"},
    {V3, PA, "_Z1fIIiiEEvDpT_", "void f<int, int>(int, int)"},
    {V3, PA, "_Z1fIIEEvDpT_", "void f<>()"},
    {V3, PA, "_Z1fIiEDTcl1gfp_EET_", "decltype (g({parm#1})) f<int>(int)"},
    // Local names, lambdas, unnamed types.
    {V3, PA, "_ZZ1fvEs", "f()::string literal"},
    {V3, PA, "_ZZ1fvE1x_0", "f()::x"},
    {V3, PA, "_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()() const"},
    {V3, PA, "_ZZ1fiEd_NKUlvE_clEv", "f(int)::{default arg#1}::{lambda()#1}::operator()() const"},
    {V3, PA, "_ZN1AUt_3fooEv", "A::{unnamed type#1}::foo()"},
    // Bare types.
    {V3, DEMANGLE_TYPES, "i", "int"},
    {V3, DEMANGLE_TYPES, "ix", "int"},
    {V3, DEMANGLE_TYPES | P, "ix", nullptr},
    {V3, PA, "i", nullptr},
    // Bad substitutions.
    {V3, PA, "_Z1fSA_", nullptr},
    {V3, PA, "_Z1fSq", nullptr},
    // Java output.
    {V3, JAVA, "_ZN4java4lang6Object8toStringEv", "java.lang.Object.toString()"},
    {V3, JAVA, "_Z1fP6JArrayIiE", "f(int[])"},
    {V3, JAVA, "_ZN3Foo3barEixb", "Foo.bar(int, long, boolean)"},
    {V3, JAVA, "_ZN3Foo8a__U41_bEv", "Foo.aAb()"},
    {V3, JAVA, "_ZN3Foo3barIiEEiv", "Foo.bar<int>()int"},
    {java_demangling, P, "_ZN3Foo3barEPi", "Foo.bar(int)"},
};

constexpr demangling_style VEXA = vexa_demangling;
// A method's parameters follow an F after the class in these rows: "foo__3BarFi" is
// "Bar::foo(int)". Without the F, "foo__3Bar" prints no list, where the vexa row for the same name
// prints "(void)".
constexpr demangling_style ARM = arm_demangling;

// A plain legacy function is its name, "__" and a signature: a class such as 3Bar or an F for a
// free function, then the parameters. T repeats an earlier type by index and N does so several
// times. In "foo__3BariT0" the class is type 0, giving "(int, Bar)"; in "foo__FiN20" type 0 is
// int, repeated twice after the first, giving three. In template functions X01 prints argument 0
// and X11 argument 1, so "foo__H2ZiZc_X01X11_v" takes (int, char). The bare "foo" has no signature
// and gives no result.
inline const demangle_case legacy_cases[] = {
    // Names and signatures.
    {VEXA, PA, "foo__3Bari", "Bar::foo(int)"},
    {VEXA, PA, "foo__3BariT0", "Bar::foo(int, Bar)"},
    {VEXA, PA, "foo__FiN20", "foo(int, int, int)"},
    {VEXA, PA, "foo__Fin3", "foo(int, int, int, int)"},
    {VEXA, PA, "foo__3Bar", "Bar::foo(void)"},
    {VEXA, 0, "foo__3Bari", "Bar::foo"},
    {VEXA, PA, "__3Bar", "Bar::Bar(void)"},
    {VEXA, PA, "_$_3Bar", "Bar::~Bar(void)"},
    {VEXA, PA, "foo__Q23Baz3Bari", "Baz::Bar::foo(int)"},
    {VEXA, PA, "foo__C3Bar", "Bar::foo(void) const"},
    {VEXA, PA, "foo__S3Bar", "Bar::foo(void) static"},
    {VEXA, PA, "foo__Fie", "foo(int,...)"},
    {VEXA, PA, "foo", nullptr},
    // Special names.
    {VEXA, PA, "_vt$3Bar", "Bar virtual table"},
    {VEXA, PA, "_3Bar$x", "Bar::x"},
    {VEXA, PA, "_Q23Foo3Bar$x", "Foo::Bar::x"},
    {VEXA, PA, "_GLOBAL_$I$foo", "global constructors keyed to foo"},
    {VEXA, PA, "__imp_foo__3Bari", "import stub for Bar::foo(int)"},
    {VEXA, PA, "__thunk_8_foo__3Bar", "virtual function thunk (delta:-8) for Bar::foo(void)"},
    {VEXA, PA, "__ti3Bar", "Bar type_info node"},
    {VEXA, PA, "__tf3Bar", "Bar type_info function"},
    // Operators.
    {VEXA, PA, "__pl__3Barii", "Bar::operator+(int, int)"},
    {VEXA, PA, "__aml__3Bari", "Bar::operator*=(int)"},
    {VEXA, PA, "__as__3BarRC3Bar", "Bar::operator=(Bar const &)"},
    {VEXA, PA, "__opPc__3Bar", "Bar::operator char *(void)"},
    {VEXA, PA, "type$Pc__3Bar", "Bar::operator char *(void)"},
    {VEXA, PA, "op$assign_plus__3Bari", "Bar::operator+=(int)"},
    // Types and declarators.
    {VEXA, PA, "foo__FPFi_v", "foo(void (*)(int))"},
    {VEXA, PA, "foo__FPA10_i", "foo(int (*)[10])"},
    {VEXA, PA, "foo__FPCc", "foo(char const *)"},
    {VEXA, P, "foo__FPCc", "foo(char *)"},
    {VEXA, PA, "foo__FUi", "foo(unsigned int)"},
    {VEXA, PA, "foo__FUCc", "foo(const unsigned char)"},
    {VEXA, PA, "foo__FI20", "foo(int32_t)"},
    {VEXA, PA, "foo__FPO3Foo_i", "foo(int (Foo::*))"},
    {VEXA, PA, "foo__FPM3BarFi_v", "foo(void (Bar::*)(int))"},
    {VEXA, PA, "foo__FPM3BarCFi_v", "foo(void (Bar::*)(int) const)"},
    // Templates.
    {VEXA, PA, "foo__Ft3Bar1Zi", "foo(Bar<int>)"},
    {VEXA, PA, "foo__Ft3Bar1i5", "foo(Bar<5>)"},
    {VEXA, PA, "foo__Ft3Bar1im5", "foo(Bar<-5>)"},
    {VEXA, PA, "foo__Ft3Bar1b1", "foo(Bar<true>)"},
    {VEXA, PA, "foo__Ft3Bar1c97", "foo(Bar<'a'>)"},
    {VEXA, PA, "foo__Ft3Bar2ZiZt3Baz1Zc", "foo(Bar<int, Baz<char> >)"},
    {VEXA, PA, "foo__Ft3Bar0", nullptr},
    // Template functions: the arguments follow the name, "X" references
    // print them, the return type comes after the "_".
    {VEXA, PA, "foo__H1Zi_X01_v", "void foo<int>(int)"},
    {VEXA, PA, "foo__H2ZiZc_X01X11_v", "void foo<int, char>(int, char)"},
    {VEXA, PA, "foo__H1Zi_3BarX01_v", "void Bar::foo<int>(int)"},
    // Java output.
    {VEXA, PA | DEMANGLE_JAVA | vexa_demangling, "foo__Q23Baz3Bari", "Baz.Bar.foo(int)"},
    {VEXA, PA | DEMANGLE_JAVA | vexa_demangling, "foo__3BarPt6JArray1Zi", "Bar.foo(int[])"},
    // The cfront-derived styles.
    {ARM, PA, "foo__3BarFi", "Bar::foo(int)"},
    {ARM, PA, "__ct__3BarFi", "Bar::Bar(int)"},
    {ARM, PA, "__dt__3BarFv", "Bar::~Bar(void)"},
    {ARM, PA, "foo__3BarFiT1", "Bar::foo(int, int)"},
    {ARM, PA, "foo__3Bar", "Bar::foo"},
    {ARM, PA, "__vtbl__3Bar__3Foo", "Foo::Bar virtual table"},
    {ARM, PA, "__3foo", "foo"},
    {ARM, PA, "__sti__foo__Fv", "global constructors keyed to foo(void)"},
    {ARM, PA, "f__12Bar__pt__2_iFv", "Bar<int>::f(void)"},
    {lucid_demangling, PA, "foo__3BarFi", "Bar::foo(int)"},
    {edg_demangling, PA, "f__12Bar__tm__2_iFv", "Bar<int>::f(void)"},
    {hp_demangling, PA, "foo__3BarFi", "Bar::foo(int)"},
};

// A name this style cannot read comes back in angle brackets, not as null: "pkg_" gives "<pkg_>".
// No second pair is put around "<foo>", so no row of this table expects null.
constexpr demangling_style RAVEL = ravel_demangling;

// "__" becomes a dot, and a leading "_ada_" is dropped. Trailing numbers set off by "__" or "." go
// too, so "pkg__proc__2_3" is "pkg.proc", while "my_pkg__a1" keeps the digit that belongs to its
// name. Capitals carry markers: O starts an operator, so "pkg__Oadd" ends in a quoted plus sign,
// and TK marks a task when a final B or another "__" follows. An unknown marker, as in
// "pkg__tskTKx", or a capital at the start makes the whole name unreadable.
inline const demangle_case ada_cases[] = {
    {RAVEL, PA, "pkg__proc", "pkg.proc"},
    {RAVEL, PA, "_ada_main", "main"},
    {RAVEL, PA, "pkg__proc__2", "pkg.proc"},
    {RAVEL, PA, "pkg__proc__2_3", "pkg.proc"},
    {RAVEL, PA, "pkg__Oadd", "pkg.\"+\""},
    {RAVEL, PA, "pkg__Oeq", "pkg.\"=\""},
    {RAVEL, PA, "pkg__Oxor", "pkg.\"xor\""},
    {RAVEL, PA, "pkg___elabb", "pkg'Elab_Body"},
    {RAVEL, PA, "pkg___elabs", "pkg'Elab_Spec"},
    {RAVEL, PA, "pkg__tskTKB", "pkg.tsk"},
    {RAVEL, PA, "pkg__tskTK__run", "pkg.tsk.run"},
    {RAVEL, PA, "pkg__objP", "pkg.obj"},
    {RAVEL, PA, "pkg__entry_E12s", "pkg.entry"},
    {RAVEL, PA, "pkg__procX", "pkg.proc"},
    {RAVEL, PA, "pkg__proc.3", "pkg.proc"},
    {RAVEL, PA, "my_pkg__a1", "my_pkg.a1"},
    {RAVEL, PA, "Foo", "<Foo>"},
    {RAVEL, PA, "<foo>", "<foo>"},
    {RAVEL, PA, "pkg__objE", "<pkg__objE>"},
    {RAVEL, PA, "pkg__Obad", "<pkg__Obad>"},
    {RAVEL, PA, "pkg_", "<pkg_>"},
    {RAVEL, PA, "pkg__tskTKx", "<pkg__tskTKx>"},
    {RAVEL, PA, "pkg__enumN", "pkg.enum"},
    {RAVEL, PA, "pkg__enumS", "<pkg__enumS>"},
};

#endif
