#pragma once

#include <QString>

#include <exception>
#include <functional>

// Runs `trabalho` on a thread of its own while the window keeps its turns (ExecutaComJanelaViva). For file work that
// holds no table shown in a window, no window and not the user seam: those belong to the window's thread, before and
// after. What the work throws is thrown here once it is over.
void ForaDaJanela(const std::function<void()>& trabalho);

// The same, a failure of the work given as its text in `erro` (false) instead of thrown: for callers that tell the
// user and leave nothing half done.
bool TentaForaDaJanela(const std::function<void()>& trabalho, QString* erro);

// The user's text for a failure caught: a full memory is named as such.
QString TextoDaFalha(const std::exception_ptr& falha);
