/* Functions with frames of several shapes for the line and call-frame
   tables the compiler asks the assembler to write. */
int total;

static int add(int a, int b)
{
  int c = a + b;
  total += c;
  return c * 2;
}

int sum_to(int n)
{
  int s = 0;
  for (int i = 0; i < n; i++)
    s += add(i, s);
  return s;
}

int deep(int x)
{
  int buffer[64];
  for (int i = 0; i < 64; i++)
    buffer[i] = x + i;
  if (x > 10)
    return deep(x - 1) + buffer[x & 63];
  return buffer[3];
}

double scale(double v, int k)
{
  while (k-- > 0)
    v = v * 1.5 + sum_to(k);
  return v;
}
