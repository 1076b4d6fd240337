/* Modules that break the overlay contract, one per FAKE_ definition. */
#if defined(FAKE_abi6)
unsigned overlay_abi(void) { return 6u; }
#elif defined(FAKE_noinit) || defined(FAKE_nofunc) || defined(FAKE_alike)
unsigned overlay_abi(void) { return 14u; /* the runtime's ABI */ }
#endif
#if defined(FAKE_nofunc) || defined(FAKE_alike)
void overlay_init(const void* cb) { (void)cb; }
#endif
#if defined(FAKE_alike)
/* Every export a real overlay of the tests' add-one function has, and other code. */
void func_08000ABC(void) {}
#endif
int fake_module_marker(void) { return 1; }
