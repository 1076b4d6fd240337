// Where a function or an array of a cartridge's work lives on the console: ARM or Thumb code in
// the cartridge or copied to IWRAM at start-up, data in EWRAM. The tests build the same work
// for the host, where these are plain functions and arrays, to compute the results the console
// must reach.
#pragma once

#ifdef __arm__
// Code copied to IWRAM at start-up is reached from ROM through long calls.
#define WORK_IWRAM_ARM __attribute__((section(".iwram.code"), long_call, noinline, noclone, target("arm")))
#define WORK_IWRAM_THUMB __attribute__((section(".iwram.code"), long_call, noinline, noclone, target("thumb")))
#define WORK_ROM_ARM __attribute__((noinline, noclone, target("arm")))
#define WORK_ROM_THUMB __attribute__((noinline, noclone, target("thumb")))
#define WORK_EWRAM __attribute__((section(".ewram")))
#else
#define WORK_IWRAM_ARM __attribute__((noinline))
#define WORK_IWRAM_THUMB __attribute__((noinline))
#define WORK_ROM_ARM __attribute__((noinline))
#define WORK_ROM_THUMB __attribute__((noinline))
#define WORK_EWRAM
#endif
