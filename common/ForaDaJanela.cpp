/*
 * Runs work off the window's thread through ExecutaComJanelaViva. It either lets a failure
 * propagate or catches it and turns it into a user's message built by TextoDaFalha.
 */
#include "ForaDaJanela.h"

#include "EsperaViva.h"

#include <new>

void ForaDaJanela(const std::function<void()>& trabalho) {
    ExecutaComJanelaViva(trabalho);
}

bool TentaForaDaJanela(const std::function<void()>& trabalho, QString* erro) {
    try {
        ForaDaJanela(trabalho);
        return true;
    } catch (...) {
        if (erro)
            *erro = TextoDaFalha(std::current_exception());
        return false;
    }
}

QString TextoDaFalha(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Memória insuficiente para concluir a operação.");
    } catch (const std::exception& e) {
        const QString texto = QString::fromLocal8Bit(e.what());
        return texto.isEmpty() ? QStringLiteral("Erro não identificado.") : texto;
    } catch (...) {
        return QStringLiteral("Erro não identificado.");
    }
}
