/* A small program for the DWARF display tests.  */
struct point
{
  int x, y;
};

static int scale = 3;

int
norm1 (const struct point *p)
{
  int x = p->x < 0 ? -p->x : p->x;
  int y = p->y < 0 ? -p->y : p->y;
  return (x + y) * scale;
}

int
main (void)
{
  struct point p = { 3, -4 };
  return norm1 (&p);
}
