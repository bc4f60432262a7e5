/*
 * Sets the context's user before the data module opens, so the user hears the opening; if the
 * temporary folder failed, no module is opened and no folders are made.
 */
#include "ProgramaDeTeste.h"

#include "Context.h"
#include "uDataModulo.h"
#include "uSistema.h"

ProgramaDeTeste::ProgramaDeTeste(UserPort* usuario) : m_contexto(std::make_unique<Context>()) {
    m_contexto->defineUsuario(usuario);
    if (!m_pasta.isValid())
        return;
    m_dm = std::make_unique<Tdm>(*m_contexto, m_pasta.path());
    CriaDiretorios(*m_contexto);
}

ProgramaDeTeste::~ProgramaDeTeste() = default;
