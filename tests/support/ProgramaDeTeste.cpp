#include "ProgramaDeTeste.h"

#include "uDataModulo.h"
#include "uSistema.h"

ProgramaDeTeste::ProgramaDeTeste() {
    if (!m_pasta.isValid())
        return;
    m_dm = std::make_unique<Tdm>(m_pasta.path());
    CriaDiretorios();
}

ProgramaDeTeste::~ProgramaDeTeste() = default;
