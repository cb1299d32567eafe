/* Thread-local variables in each access model the compiler chooses. */
__thread int counter;
static __thread int private_counter = 5;
extern __thread int shared;

int next(void)
{
  return ++counter + private_counter + shared;
}
