#pragma once

#include <functional>

// Runs `trabalho` on a thread of its own and waits for it in an event loop of this thread: the window is painted
// and its timers run while the user's clicks and keys wait, however long the work takes. For file work that holds
// no table shown in a window, no window and not the user seam: those belong to the window's thread, before and after.
// Without an application object the work runs here.
void ForaDaJanela(const std::function<void()>& trabalho);
