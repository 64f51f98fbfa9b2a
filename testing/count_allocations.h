#pragma once
// A program that links count_allocations.cpp has operator new replaced by one that counts
// every call, so that a test or benchmark can see whether code allocates.

// How many times operator new has been called in this program so far.
long Allocations();
