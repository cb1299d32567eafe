/* A dense switch that becomes a jump table, and a sparse one that does not. */
int dispatch(int x, int y)
{
  switch (x) {
  case 0: return y + 1;
  case 1: return y * 3;
  case 2: return y - 7;
  case 3: return y << 2;
  case 4: return y / 5;
  case 5: return y ^ 0x55;
  case 6: return ~y;
  case 7: return -y;
  case 8: return y % 9;
  }
  return 0;
}

const char *sparse(unsigned code)
{
  switch (code) {
  case 1: return "one";
  case 100: return "hundred";
  case 100000: return "many";
  default: return "other";
  }
}
