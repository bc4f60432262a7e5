#pragma once

// How the program's allocator holds memory, set once at start, before any thread but the first runs.
//
// Blocks of a megabyte and more (a file's bytes, a table's arrays, a transmission file in the making) are mapped on
// their own and go back to the system the moment they are freed; the free top of a heap goes back once it passes a
// few megabytes. Both thresholds are fixed: the allocator would otherwise raise them after the first large block is
// freed, and keep every later block of that size in its heaps for the life of the program.
//
// Nothing asks the allocator to give back the rest afterwards (malloc_trim): that walks every heap holding its lock,
// for seconds after a large table, while the window's thread waits on the same lock to paint.
void PreparaAlocador();
