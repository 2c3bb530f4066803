// A shared library that is no effect: it exports a function, but not EffectMain.

extern "C" __attribute__((visibility("default"))) int curlweaveNotAnEffect() { return 42; }
