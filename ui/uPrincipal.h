#pragma once

#include <QMainWindow>

// The main window. Its pages come with the register, the import and the media list.
class TfPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TfPrincipal(QWidget* parent = nullptr);
};

extern TfPrincipal* fPrincipal;
