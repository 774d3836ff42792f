// For the few loops over whole blocks of samples that the compiler turns into vector code
// (the block tests of the clipping search, the silent lead-in of the level pass): on x86-64
// such a function is built twice, for AVX2 and for any x86-64 processor, and the loader
// picks the build the processor can run. With AVX2 the loops take 32 bytes at a time
// instead of 16, which is what keeps these scans near the speed of reading the file.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define ONDULO_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define ONDULO_WIDE_LOOP
#endif
