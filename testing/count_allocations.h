#pragma once
// A program that links mutara_testing_allocations has operator new replaced by one that
// counts every call, in all and per thread, so that a test or benchmark can see whether code
// allocates. Only the programs that count link it.

// Calls of operator new in this program so far, on every thread.
long Allocations();

// Calls of operator new on the calling thread so far.
long ThreadAllocations();
