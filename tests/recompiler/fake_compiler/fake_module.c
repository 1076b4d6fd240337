/* Modules that break the overlay contract, one per FAKE_ definition. */
#if defined(FAKE_abi6)
unsigned overlay_abi(void) { return 6u; }
#elif defined(FAKE_noinit) || defined(FAKE_nofunc)
unsigned overlay_abi(void) { return 7u; }
#endif
#if defined(FAKE_nofunc)
void overlay_init(const void* cb) { (void)cb; }
#endif
int fake_module_marker(void) { return 1; }
