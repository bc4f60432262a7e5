#pragma once

class TfPrincipal;
class PaginaPreparacao;
class PaginaMidias;

// Puts the preparation page and the media page into the main window's empty page containers, with the grid menu
// they share, and follows the window's outer page changes. Called once while the main window is created.
void InstalaPaginasPreparacaoMidias(TfPrincipal& janela);

// The pages of a main window, null before InstalaPaginasPreparacaoMidias ran on it.
PaginaPreparacao* paginaPreparacaoDe(const TfPrincipal& janela);
PaginaMidias* paginaMidiasDe(const TfPrincipal& janela);
