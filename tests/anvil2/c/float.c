/* Floating point: constants from memory, conversions, calls. */
extern double external_scale(double);

double poly(double x)
{
  return ((1.5 * x - 2.25) * x + 0.125) * x - 1e300;
}

float mix(float a, double b, int c)
{
  return (float)(a * b) + (float)c / 3.0f;
}

int truncate(double d)
{
  return (int)d;
}

double twice(double v)
{
  return external_scale(v) * 2.0;
}
