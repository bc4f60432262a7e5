/*
 * Keeps the state of the source-file picker apart from its widgets: folder, the declarant's name
 * pattern, filter, listed names, selection, refusal, status text and the flags the view reads.
 * abre() sets folder and pattern and reads the list; defineFiltro() swaps the mask between the
 * pattern and every file; seleciona() accepts only listed names; tick() derives visibility, the
 * red status and m_confirmar; popup() works out whether the selection may be opened. Every reading
 * of the list drops selection and refusal. Static helpers match wildcard masks, check a chosen
 * name's extension and length, and refuse program files.
 */
#include "uArquivosFontesLogica.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

// Caption of a filter option; Dica and any unknown value get "Dica".
QString TArquivosFontesLogica::CaptionFiltro(int filtro) {
    switch (filtro) {
    case TodosDoCnpj:
        return QStringLiteral("Todos do CNPJ          ");
    case TodosDaPasta:
        return QStringLiteral("Todos da pasta          ");
    default:
        return QStringLiteral("Dica");
    }
}

QString TArquivosFontesLogica::MensagemListaPadrao() {
    return QStringLiteral("Se o arquivo objeto da importação pretendida não aparece aqui, verifique o padrão de nome "
                          "recomendado. Clique na opção \"Dica\" abaixo para mais detalhes.");
}

// Help shown under the Dica filter, one string per displayed line, empty strings being blank
// lines. Its pattern, KVT_X_YY_ plus a 14-digit CNPJ plus _AAAAMMDD, is 32 characters long, or 34
// with the "_A" suffix: the lengths RecusaConfirmacao accepts.
QStringList TArquivosFontesLogica::TextoDica() {
    return {
        QStringLiteral("O princípio operacional desta aplicação se basea na busca de arquivos-fontes contendo os dados "
                       "pertinentes às informações da tabela de orvelim a serem"),
        QStringLiteral("transmitidos à KRV-QZ, ao amparo dos respectivos convênios ou protocolos cujos normes devem "
                       "atender a um formato específico como:"),
        QStringLiteral(""),
        QStringLiteral("KVT_X_YY_ZZZZZZZZZZZZZZ_AAAAMMDD.xxx, onde"),
        QStringLiteral(""),
        QStringLiteral("KVT = Prefixo invariável"),
        QStringLiteral("X = Modo de operação: P=Produção  H=Homologação/Treinamentos"),
        QStringLiteral("YY = Segmento pertinente à atividade do Declarante. Ex: 25 -  Veículos Automotores"),
        QStringLiteral("ZZZZZZZZZZZZZZ = CNPJ da empresa Declarante responsável pela entrega das informações"),
        QStringLiteral("AAAAMMDD = Ano, Mês e Dia de referência do arquivo."),
        QStringLiteral("xxx = Extensão compatível com a preferência selecionada na caixa <Opções de formato:>"),
        QStringLiteral(""),
        QStringLiteral("Exemplo (CNPJ simulado): KVT_P_25_12345678912345_20240905.xml"),
        QStringLiteral(""),
        QStringLiteral("Importante:"),
        QStringLiteral("A data inserida como sufixo no nome do arquivo (no exemplo acima: 20240905) cumpre tão somente "
                       "o papel de distinguir a fase do levantamento para geração da"),
        QStringLiteral("tabela. Leva-se em consideração aqui que um mesmo arquivo (mesmo nome) permite correções e "
                       "complementações mas sempre mantendo outros registros"),
        QStringLiteral("eventualmente já informados em possíveis transmissões anteriores do mesmo arquivo."),
        QStringLiteral(""),
        QStringLiteral("Com isso reforça-se que não é necessário modificar esse parâmetro de data no arquivo exceto "
                       "quando tratar-se de um novo levantamento e não com o propósito de"),
        QStringLiteral("ajustes, complementações ou correções o que pode ser realizado no mesmo arquivo que representa "
                       "uma mesma fase/etapa de criação da tabela."),
        QStringLiteral(""),
        QStringLiteral("Conclusão: as datas são simples referências para tratar cada fase/etapa de preparação de uma "
                       "nova mídia para posterior transmissão, independentemente das"),
        QStringLiteral("referências de vigências dos preços que compõem a estrutura da tabela de preços."),
        QStringLiteral(""),
        QStringLiteral("Esses arquivos devem ser disponibilizados na pasta ..\\Arquivos_importação previamente criada "
                       "como subpasta da pasta-raiz desta instalação."),
        QStringLiteral("A exibição da lista dos arquivos está condicionada ainda à seleção correta dos parâmetros "
                       "indicados na tela principal."),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral("SOBRE A POSSIBILIDADE DE MAIS DE UM ARQUIVO-FONTE GERADO NO MESMO DIA"),
        QStringLiteral("---------------------------------------------------------------------"),
        QStringLiteral("O padrão para a geração de um arquivo-fonte leva em consideração a concatenação de um prefixo, "
                       "uma letra identificadora do modo operacional, um"),
        QStringLiteral("código relacionado ao segmento, um CNPJ e uma data que representa cronologicamente o evento de "
                       "geração, padrão básico."),
        QStringLiteral(""),
        QStringLiteral("Exemplo: KVT_P_25_12345678000159_20260328.xml(ou .xlsx ou .txt)"),
        QStringLiteral("Este é um modelo suficiente para atender a grande maioria dos segmentos onde apenas uma lista "
                       "é necessária para um envio específico no dia."),
        QStringLiteral(""),
        QStringLiteral("Mais de um levantamento num mesmo dia pode ser necessário para alguns segmentos e, "
                       "consequentemente uma data escolhida, isoladamente, não atende"),
        QStringLiteral("ao propósito de múltiplas transmissões de mídia em um mesmo dia. Daí a necessidade de "
                       "acrescentar uma identificação que permita esses desdobramentos"),
        QStringLiteral("tendo sido adotado caracteres alfabéticos para isso, conforme pode ser melhor entendido com o "
                       "exemplo a seguir:"),
        QStringLiteral(""),
        QStringLiteral("Exemplo com o identificador \"_A\" representando uma 2ª lista no dia:"),
        QStringLiteral("KVT_P_25_12345678000159_20260328_A.xml, onde: '"),
        QStringLiteral(""),
        QStringLiteral("KVT........... = prefixo invariável"),
        QStringLiteral("P............. = modo de operação <P>rodução"),
        QStringLiteral("25............ = Código do segmento pertinente à atividade (veículos automotores)"),
        QStringLiteral("12345678000159 = CNPJ da empresa (fictício)"),
        QStringLiteral("AAAAMMDD...... = data escolhida para representar a lista de preços,"),
        QStringLiteral("A............. = um caractere alfabético em caixa alta selecionado como identificação "
                       "adicional para a lista gerada."),
        QStringLiteral(".xml.......... = uma das extensões possíveis (.xml/.xlsx/.txt)."),
        QStringLiteral(""),
        QStringLiteral("O primeiro arquivo, não precisa conter, opcionalmente, nenhum identificador."),
        QStringLiteral("A partir do 2º pode ser acrescido um dos caracteres sugeridos do conjunto {A..Z}, não "
                       "necessariamente na mesma ordem, porém recomendável a título de melhor "),
        QStringLiteral("controle."),
        QStringLiteral(""),
        QStringLiteral("Se este CNPJ não se enquadra na necessidade de múltiplas listas em um mesmo dia adotar tão "
                       "somente o padrão básico."),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral("Acesse o contexto de orientações do manual se necessário."),
    };
}

// Cut to 97 characters: after a 14-character CNPJ and the 3-character separator, 80 characters of
// the name remain.
QString TArquivosFontesLogica::CaptionDeclarante(const QString& cnpj, const QString& nome) {
    return (cnpj + QStringLiteral(" - ") + nome).left(97);
}

bool TArquivosFontesLogica::CasaMascara(const QString& nome, const QString& mascara) {
    // Shortcut for the mask of the folder filters: it takes every name, also one without a dot,
    // which the pattern built below would refuse.
    if (mascara == QLatin1String("*.*"))
        return true;
    // Only "*" and "?" are wildcards, as in the folder masks users know; brackets and the like are plain text.
    QString expressao;
    // Example: "KVT_P_25_*.xml" becomes KVT_P_25_.*\.xml; every other character is escaped, so it
    // matches only itself.
    for (const QChar c : mascara) {
        if (c == QLatin1Char('*'))
            expressao += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expressao += QLatin1Char('.');
        else
            expressao += QRegularExpression::escape(QString(c));
    }
    // Anchored to the whole name and case-insensitive; DotMatchesEverything lets * and ? match
    // line breaks in a name too.
    const QRegularExpression re(QRegularExpression::anchoredPattern(expressao),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption);
    return re.match(nome).hasMatch();
}

QStringList TArquivosFontesLogica::ListaArquivos(const QString& pasta, const QString& mascara) {
    QStringList nomes;
    // An empty QDir path means the current directory, so an unset folder lists nothing rather than
    // the working directory.
    if (pasta.isEmpty())
        return nomes;
    const QDir dir(pasta);
    if (!dir.exists())
        return nomes;
    // Regular files only, sorted by name ignoring case; the mask is applied below, not through
    // QDir's name filters.
    const QStringList todos = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& nome : todos)
        if (CasaMascara(nome, mascara))
            nomes << nome;
    return nomes;
}

// Empty when the chosen name may be confirmed, else the message to show. formatoCaption is
// compared as an extension with its dot, ignoring case.
QString TArquivosFontesLogica::RecusaConfirmacao(const QString& selecionado, const QString& formatoCaption) {
    const QString nome = selecionado.toLower();
    const qsizetype ponto = nome.lastIndexOf(QLatin1Char('.'));
    // The extension runs from the last dot; a name without one has an empty extension and passes
    // only an empty caption.
    const QString ext = ponto >= 0 ? nome.mid(ponto) : QString();
    if (ext != formatoCaption.toLower())
        return QStringLiteral("A extensão do Arquivo-fonte (") + (ponto >= 0 ? selecionado.mid(ponto) : QString()) +
               QStringLiteral(") diverge da extensão selecionada: ") + formatoCaption;
    QString base = nome;
    // Removes the first occurrence of the extension from the lower-case name:
    // "kvt_p_25_12345678912345_20240905.xml" has 36 characters, 32 once ".xml" goes.
    const qsizetype at = ext.isEmpty() ? -1 : base.indexOf(ext, 0, Qt::CaseInsensitive);
    if (at >= 0)
        base.remove(at, ext.size());
    // 32 is the basic pattern, 34 the one with the "_A" letter suffix described in TextoDica.
    if (base.size() == 32 || base.size() == 34)
        return {};
    return QStringLiteral("Os tamanhos possíveis para o nome do arquivo sem a sua extensão principal (") + ext +
           QStringLiteral(") devem ser de 32 ou 34 caracteres! Tamanho atual: ") + QString::number(base.size()) +
           "\n\n" +
           QStringLiteral("Ele pode não ter sido nomeado adequadamente ou contém mais de uma extensão, embora possa "
                          "estar sendo exibido na pasta com apenas uma devido às configurações de pasta!") +
           "\n\n" + QStringLiteral("Nome selecionado: ") + nome + "\n\n" +
           QStringLiteral("Clique na opção \"Dica\" para mais detalhes.");
}

// Empty when the file may be handed to the desktop; else the reason it is not.
QString TArquivosFontesLogica::RecusaAbertura(const QString& caminho) {
    const QFileInfo info(caminho);
    // Directories and other entries that are not regular files are refused too.
    if (!info.exists() || !info.isFile())
        return QStringLiteral("Arquivo não disponível!");
    const QString nome = info.fileName();
    // The desktop would run these instead of showing them. A name without an extension tells nothing: the desktop
    // goes by the content then, which is what the type found here looks at too.
    const QFile::Permissions execucao = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // Any execute bit, for owner, user, group or others, counts.
    bool programa = info.permissions().testAnyFlags(execucao);
    // Windows programs and scripts by their extension: the system's type database may know none of them by name
    // (a ".bat" is plain text to it), and a desktop with a Windows layer runs them.
    for (const char* extensao : {"bat", "cmd", "com", "cpl", "exe", "hta", "jse", "lnk", "msi", "msp", "pif", "ps1",
                                 "reg", "scr", "vbe", "vbs", "wsf", "wsh"})
        programa = programa || info.suffix().compare(QLatin1String(extensao), Qt::CaseInsensitive) == 0;
    // The type comes from name and content; inherits() also catches types derived from those
    // listed.
    const QMimeType tipo = QMimeDatabase().mimeTypeForFile(info);
    for (const char* executavel : {"application/x-executable", "application/x-sharedlib", "application/x-desktop",
                                   "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
                                   "application/vnd.microsoft.portable-executable", "application/x-java-archive",
                                   "application/x-ms-shortcut", "application/x-bat"})
        programa = programa || tipo.inherits(QLatin1String(executavel));
    if (programa)
        return QStringLiteral("O arquivo ") + nome +
               QStringLiteral(" é um programa ou instalador e não é aberto a partir desta lista.");
    return {};
}

bool TArquivosFontesLogica::abrirHabilitado() const {
    // Needs a selection; the full path joins folder and name with '/', as popup() does.
    return !m_selecionado.isEmpty() && PodeAbrir(m_pasta + QLatin1Char('/') + m_selecionado);
}

void TArquivosFontesLogica::popup() {
    // Recomputed each time the popup opens, from the file as it is then; without a selection
    // nothing is refused.
    m_recusa = m_selecionado.isEmpty() ? QString() : RecusaAbertura(m_pasta + QLatin1Char('/') + m_selecionado);
}

void TArquivosFontesLogica::abre(const QString& pasta, const QString& padrao) {
    m_pasta = pasta;
    m_padrao = padrao;
    // Only the CNPJ filter narrows the list by the pattern; the folder and Dica filters list
    // everything.
    m_mascara = m_filtro == TodosDoCnpj ? padrao : QStringLiteral("*.*");
    atualizaLista();
}

void TArquivosFontesLogica::atualizaLista() {
    // A list read again has no selection, so an earlier choice is never confirmed by a mere Enter.
    m_arquivos = ListaArquivos(m_pasta, m_mascara);
    m_selecionado.clear();
    // The refusal goes too, since it spoke of the dropped selection.
    m_recusa.clear();
}

void TArquivosFontesLogica::seleciona(const QString& nome) {
    const QString antes = m_selecionado;
    // A name not in the current list leaves nothing selected.
    m_selecionado = m_arquivos.contains(nome) ? nome : QString();
    // A refusal speaks of the file it was given for.
    if (m_selecionado != antes)
        m_recusa.clear();
}

void TArquivosFontesLogica::defineFiltro(int filtro) {
    // m_listaVisivel is only set in tick(), so this is the visibility before the new filter takes
    // effect.
    const bool visivelAntes = m_listaVisivel;
    m_filtro = (filtro == TodosDaPasta || filtro == Dica) ? filtro : TodosDoCnpj;
    m_mascara = m_filtro == TodosDoCnpj ? m_padrao : QStringLiteral("*.*");
    atualizaLista();

    const QString completa = QStringLiteral("Lista completa dos arquivos vinculados ou não aos parâmetros "
                                            "selecionados a título de simples conferência");
    const QString dica = QStringLiteral("Orientações básicas para formatação de nomes");
    // Branch order matters: Dica wins, then a list that was visible gets its guidance, and only
    // otherwise does an empty list show the folder path.
    if (m_filtro == Dica) {
        m_status = dica;
    } else if (visivelAntes) {
        m_status = m_filtro == TodosDoCnpj
                       ? QStringLiteral("Lista de arquivos vinculados aos parâmetros esperados para o CNPJ "
                                        "selecionado. Clique sobre o item do arquivo a importar e em seguida clique "
                                        "em <Confirmar>")
                       : completa;
    } else if (m_arquivos.isEmpty()) {
        m_status = QStringLiteral("Não há arquivos nesta pasta ") + m_pasta +
                   QStringLiteral(" ainda  que de formatos diferentes do esperado aqui");
    } else {
        m_status = m_filtro == TodosDoCnpj
                       ? QStringLiteral("Lista de arquivos vinculados aos parâmetros esperados para o CNPJ selecionado")
                       : completa;
    }
}

void TArquivosFontesLogica::ativa() {
    // Activation drops any refusal left from an earlier popup.
    m_recusa.clear();
    // A hidden list, as under Dica after tick(), gets the "nothing available" text whatever the
    // filter.
    if (!m_listaVisivel)
        m_status = QStringLiteral("Nenhum arquivo disponível. Mais detalhes na opção de ajuda disponível na tela "
                                  "principal deste aplicativo");
    else if (m_filtro == TodosDoCnpj)
        m_status = QStringLiteral("Com a opção <Filtro padrão> selecionada e com arquivos listados, clique sobre o "
                                  "item do arquivo a importar e em seguida clique em <Confirmar>");
    else
        m_status = QStringLiteral("Lista completa dos arquivos vinculados ou não aos parâmetros selecionados a título "
                                  "de simples conferência");
}

// Derives what the view shows from the filter, the list and the selection. It overwrites the
// status only when the list is empty, leaving the texts of defineFiltro and ativa otherwise.
void TArquivosFontesLogica::tick() {
    m_msgLista = m_filtro == TodosDoCnpj ? MensagemListaPadrao() : CaptionFiltro(m_filtro);
    // Only Dica hides the list.
    m_listaVisivel = m_filtro != Dica;
    if (m_arquivos.isEmpty()) {
        // The status turns red whenever the current list is empty, also under Dica, whose list is
        // the whole folder.
        m_statusVermelho = true;
        m_status = QStringLiteral("Nenhum arquivo-fonte foi disponibilizado para os parâmetros definidos para "
                                  "Declarante selecionado!");
    } else {
        m_statusVermelho = false;
    }
    // Needs a visible list under the CNPJ filter and a selection, so a file picked from the whole
    // folder cannot be confirmed.
    m_confirmar = m_listaVisivel && m_filtro == TodosDoCnpj && !m_selecionado.isEmpty();
}

void TArquivosFontesLogica::fecha() {
    // Closing resets to the CNPJ filter, which also reloads the list and clears the selection and
    // refusal, so the picker reopens filtered by CNPJ.
    defineFiltro(TodosDoCnpj);
}
