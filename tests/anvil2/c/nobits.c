/* Variables placed by name in sections without contents: the zeroed ones
   belong there, the initialised ones cannot be stored there. */
int zeroed __attribute__((section(".bss.mine")));
int counted __attribute__((section(".bss.mine"))) = 5;
__thread int tzero __attribute__((section(".tbss.mine")));
__thread int tset __attribute__((section(".tbss.mine"))) = 7;

int get(void) { return zeroed + counted + tzero + tset; }
