#pragma once

class QPoint;
class QWindow;

// The close that the window system asks for when the user clicks a window's close button or presses Alt+F4, handed
// to Qt as the platform plugins hand it: queued, and delivered by the next turn of the event loop that takes the
// user's input. Unlike QWidget::close(), it passes Qt's own checks on the way (a close aimed at a window that a modal
// box blocks is dropped there, before any event filter sees it).
void pedeFechamentoPeloSistema(QWindow* janela);
// A left click at `ponto` of `janela`, handed to Qt as the window system hands a user's click: queued like the close
// above, and delivered by the next turn of an event loop that takes the user's input (one that excludes it holds it).
void pedeCliquePeloSistema(QWindow* janela, const QPoint& ponto);
