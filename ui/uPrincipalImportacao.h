#pragma once

class TfPrincipal;

// The main window's import button: runs the import command for the selected declarant with the chooser, the
// option group, the pages and the text viewer of `janela`, then colours its status line by the result. False when
// another task was running, and nothing was done.
bool ImportaFormatoSelecionado(TfPrincipal& janela);

// The register page's "Cadastrar a partir de um XML": the user picks source XML files, whose declarants are
// registered (CadastraDeclarantesDeXml); the declarant list is then shown again.
void sbCadastrarAPartirDeUmXmlClick(TfPrincipal& janela);
