/*
 * Builds example source files of a segment's layout for the declarant chosen in the list: a
 * workbook of two sheets, an XML file or a pipe-separated text, each filled with drawn values, and
 * also writes the three example tables from the current data table. ExemploArquivoFonte checks the
 * declarant, loads the layouts, prepares cdsDadosTempo, names the file and reads the columns with
 * CamposDoExemplo; the workbook path then fills and exports that table, the others build lines
 * that GravaLinhasExemplo writes. Every value comes from ValorExemplo, drawing from one
 * SorteioExemplo and sharing a ContextoValores across a row's columns, so a seeded SorteioExemplo
 * repeats the same output.
 */
#include "uExemplos.h"

#include "AtomicWrite.h"
#include "Context.h"
#include "DataSet.h"
#include "FormatoBR.h"
#include "SaveFile.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlEscape.h"
#include "uDadosLeiaute.h"
#include "uExportacoes.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uImportaTxt.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uTabelasXml.h"
#include "uValidaCampo.h"
#include "uValidacoes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Shown by ExemploArquivoFonte before any check, so the user sees it even when no file is made
// afterwards.
const QString AvisoInicial = QStringLiteral(
    "Atenção!\n\nOs valores utilizados como preenchimento dos campos alusivos às informações aqui esperadas e exibidos "
    "na sequência são produzidos de forma aleatória não tendo nenhum vínculo com situações reais ou sob uma lógica "
    "para o segmento selecionado. Cumprem tão somente ao propósito de gerar um leiaute auxiliar como exemplo, baseado "
    "no tipo de formato selecionado (xlsx, xml ou txt) cuja finalidade é apresentar mais 2 alternativas para geração "
    "do arquivo-fonte a ser disponibilizado cuja finalidade é permitir a importação dos dados por este aplicativo "
    "para, posteriormente, possibilitar a geração e transmissão da mídia correspondente à KRV-QZ.\n\nMais orientações "
    "no manual acessível pela opção disponível na parte superior desta tela.");
const QString FalhaExemplo = QStringLiteral("Arquivo de exemplo não pode ser gerado!");
const QString FalhaExportacao = QStringLiteral("Ocorreu um erro ao tentar exportar os dados atuais!");
const QString PlanilhaEmUso = QStringLiteral(
    "Já existe um arquivo Excel aberto para este mesmo propósito!\nPara prosseguir é necessário encerrá-lo "
    "previmente.\n\nEle pode estar minimizado no rodapé desta tela. Verificar.");

// The position in this list is the format number: NomeArquivoExemplo rejects any number outside
// it, and legendaFormato gives "" for one through QList::value.
const QStringList LegendasFormato{QStringLiteral(".XLSX"), QStringLiteral(".XML"), QStringLiteral(".TXT")};

bool campoTexto(const CampoExemplo& c) {
    return c.tipo == FieldType::String;
}

QString zeros(qint64 n, int largura) {
    // Zero-fills to the width without cutting: zeros(42, 5) gives "00042", while a number with
    // more digits than the width comes out whole.
    return QStringLiteral("%1").arg(n, largura, 10, QLatin1Char('0'));
}

QString dataIso(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// A number with two decimals and the decimal comma of the program's fixed regional format.
QString duasDecimais(qint64 n) {
    // Fixed notation has no thousands separators, so 1234 becomes "1234,00".
    return QString::number(double(n), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

// A GTIN of a length drawn from 8, 10, 13 and 14, zero-filled; only the lengths the column allows are drawn, and a
// number longer than the drawn length takes the shortest allowed length that holds it.
QString gtin(const CampoExemplo& c, SorteioExemplo& sorteio) {
    // Example with tamanhos {8, 13}: candidatos is {8, 13}; if 8 is drawn and numero is 123456789
    // (9 digits), cabem is {13} and the result is "0000123456789". With no tamanhos the width is
    // never widened and zeros returns the longer number uncut.
    const qint64 numero = sorteio.entre(12345678, 1942892530);
    QList<int> candidatos;
    for (int n : {8, 10, 13, 14})
        if (c.tamanhos.isEmpty() || c.tamanhos.contains(n))
            candidatos << n;
    // Reached only when tamanhos is non-empty (an empty list lets all four lengths in), so
    // candidatos is never empty at the draw below.
    if (candidatos.isEmpty())
        candidatos = c.tamanhos;
    // entre's upper bound is exclusive, so the index runs from 0 to size - 1.
    int largura = candidatos.at(int(sorteio.entre(0, candidatos.size())));
    const int digitos = int(QString::number(numero).size());
    if (digitos > largura && !c.tamanhos.isEmpty()) {
        QList<int> cabem;
        for (int n : c.tamanhos)
            if (n >= digitos)
                cabem << n;
        if (!cabem.isEmpty())
            largura = *std::min_element(cabem.cbegin(), cabem.cend());
    }
    return zeros(numero, largura);
}

QString digitos(int n, SorteioExemplo& sorteio) {
    QString t;
    for (int i = 0; i < n; ++i)
        t += QChar(u'0' + int(sorteio.entre(0, 10)));
    return t;
}

QString letras(int n, SorteioExemplo& sorteio) {
    QString t;
    for (int i = 0; i < n; ++i)
        t += QChar(u'A' + int(sorteio.entre(0, 26)));
    return t;
}

// A value of the column's shape that its check routine `funcao` takes, drawn until the program's own check passes;
// "" for a routine that has no such shape or when no draw passed.
QString valorQuePassa(const QString& funcao, SorteioExemplo& sorteio) {
    // Each routine gets up to 2000 fresh draws; TestaUF and an unknown routine return at once
    // without a check. A CEP draw looks like "71234-567" (first part from 70000 to 76999), a plate
    // draw like "ABC1D23".
    for (int tentativa = 0; tentativa < 2000; ++tentativa) {
        QString v;
        bool ok = false;
        if (funcao == QLatin1String("TestaCNPJ")) {
            v = digitos(14, sorteio);
            ok = TestaCgc(v);
        } else if (funcao == QLatin1String("TestaCPF")) {
            v = digitos(11, sorteio);
            ok = TestaCPF(v);
        } else if (funcao == QLatin1String("TestaInscQZ")) {
            v = digitos(13, sorteio);
            ok = ChecaInscQZ(v);
        } else if (funcao == QLatin1String("TestaCEP")) {
            v = QString::number(sorteio.entre(70000, 77000)) + QLatin1Char('-') + digitos(3, sorteio);
            ok = ChecaCEP(v, QStringLiteral("QZ"));
        } else if (funcao == QLatin1String("TestaNURV")) {
            v = digitos(8, sorteio);
            ok = TestaNURV(v);
        } else if (funcao == QLatin1String("TestaPLACA")) {
            v = letras(3, sorteio) + digitos(1, sorteio) + letras(1, sorteio) + digitos(2, sorteio);
            ok = TestaPlaca(v);
        } else if (funcao == QLatin1String("TestaUF")) {
            return QStringLiteral("QZ");
        } else {
            return {};
        }
        if (ok)
            return v;
    }
    return {};
}

QVariant valorTexto(const CampoExemplo& c, int produto, bool planilha, ContextoValores& estado,
                    SorteioExemplo& sorteio) {
    const QString& n = c.nome;
    if (n == QLatin1String("VA_AC"))
        return QStringLiteral("VA");
    // The name is matched as a substring of "CPROD/XPROD", so both CPROD and XPROD hit; product 3
    // yields descCampo + " 3", which keeps rows distinct.
    if (QStringLiteral("CPROD/XPROD").contains(n))
        return c.descCampo + QLatin1Char(' ') + QString::number(produto);
    if (n == QLatin1String("TPCOMB"))
        return QString::number(sorteio.entre(1, 16));
    if (n == QLatin1String("UCOM") || n == QLatin1String("UTRIB"))
        return QStringLiteral("UN");
    if (n == QLatin1String("CUF"))
        return QStringLiteral("QZ");
    if (n == QLatin1String("NCM")) {
        const QString ncm = QString::number(sorteio.entre(11111111, 99999999));
        // The workbook gets the plain eight digits; XML and text get them through formataNCM.
        return planilha ? ncm : formataNCM(ncm);
    }
    if (n == QLatin1String("CLENQ"))
        return zeros(sorteio.entre(1, 10000), 5);
    if (n == QLatin1String("CEAN") || n == QLatin1String("CEANTRIB"))
        return gtin(c, sorteio);
    if (QStringLiteral("ANOMOD").contains(n)) {
        // The drawn year runs from 2018 to the year before today's (or 2018 when that range is
        // empty) and is stored so that ANOFAB, if it comes later in the same row, answers one year
        // less; an ANOFAB reached before any ANOMOD uses the year set by the ContextoValores
        // constructor.
        estado.anoModelo = int(sorteio.entre(2018, estado.hoje.year()));
        return QString::number(estado.anoModelo);
    }
    if (QStringLiteral("ANOFAB").contains(n))
        return QString::number(estado.anoModelo - 1);
    if (n == QLatin1String("CEST"))
        return planilha ? QStringLiteral("0000000") : QStringLiteral("1234567");
    if (n == QLatin1String("INIC_TAB"))
        return dataIso(estado.hoje.addDays(-sorteio.entre(1, 15)));
    if (n == QLatin1String("INIC_TAB_ANTERIOR"))
        return dataIso(estado.hoje.addDays(-sorteio.entre(10, 250)));
    // A made-up label would fail the column's own check (a CNPJ, a postal code, a plate): such a column gets a value
    // that passes it.
    if (!c.verificacao.isEmpty())
        return valorQuePassa(c.verificacao, sorteio);
    // A text column with no special rule and no check routine shows its own description as the
    // value.
    return c.descCampo;
}

QString legendaFormato(int formato) {
    return LegendasFormato.value(formato);
}

} // namespace

// Each default-built SorteioExemplo draws a different sequence; the seeded constructor below
// repeats the same sequence for the same seed.
SorteioExemplo::SorteioExemplo() : m_gerador(QRandomGenerator::securelySeeded()) {}

SorteioExemplo::SorteioExemplo(quint32 semente) : m_gerador(semente) {}

qint64 SorteioExemplo::entre(qint64 a, qint64 b) {
    // An empty or reversed range returns a instead of calling bounded; otherwise the result lies
    // in [a, b), e.g. entre(0, 7) gives 0 to 6.
    return b <= a ? a : m_gerador.bounded(a, b);
}

QList<CampoExemplo> CamposDoExemplo(const QDomElement& estruturaTabela, const DataSet& tabela) {
    QList<CampoExemplo> campos;
    for (const QDomElement& coluna : ColunasDoLeiaute(estruturaTabela)) {
        CampoExemplo c;
        c.tag = coluna.tagName();
        c.nome = c.tag.toUpper();
        // A column the data table lacks keeps the default tipo of CampoExemplo, and
        // PreencheTabelaExemplo skips it by name.
        if (tabela.hasField(c.nome))
            c.tipo = tabela.findField(c.nome)->type;
        c.descCampo = PropriedadeColuna(coluna, QStringLiteral("descCampo"));
        c.hint = PropriedadeColuna(coluna, QStringLiteral("hint"));
        const QString tamanhos = PropriedadeColuna(coluna, QStringLiteral("tamanhosPossiveis"));
        // A property holding "-" (a range) gives no list; "8,13, 14" gives {8, 13, 14}, and parts
        // that are not whole numbers are dropped.
        if (!tamanhos.contains(QLatin1Char('-')))
            for (const QString& t : tamanhos.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = t.trimmed().toInt(&ok);
                if (ok)
                    c.tamanhos << n;
            }
        c.verificacao = PropriedadeColuna(coluna, QStringLiteral("funcaoNome")).trimmed();
        campos << c;
    }
    return campos;
}

ContextoValores::ContextoValores(const QString& segmento_, const QDate& hoje_)
    : segmento(segmento_), hoje(hoje_), anoModelo(hoje_.month() >= 8 ? hoje_.year() + 1 : hoje_.year()) {}

QVariant ValorExemplo(const CampoExemplo& campo, int produto, int formato, ContextoValores& estado,
                      SorteioExemplo& sorteio) {
    const bool planilha = formato == ExemploPlanilha;
    // Text columns are decided by name first; the numeric and date rules below see only the
    // non-text types.
    if (campoTexto(campo))
        return valorTexto(campo, produto, planilha, estado, sorteio);
    const bool numero =
        campo.tipo == FieldType::Integer || campo.tipo == FieldType::LargeInt || campo.tipo == FieldType::Float;
    // POT/CILIN is matched as a substring, as in valorTexto; one of the seven listed powers is
    // drawn, given raw to the workbook and zero-filled to four digits otherwise.
    if (numero && QStringLiteral("POT/CILIN").contains(campo.nome)) {
        static const int potencias[] = {1000, 1300, 1400, 1500, 2000, 2500, 3000};
        const int p = potencias[sorteio.entre(0, 7)];
        return planilha ? QVariant(p) : QVariant(zeros(p, 4));
    }
    if (campo.tipo == FieldType::Float) {
        qint64 de = 100;
        qint64 ate = 9000;
        // Unit values run 100 to 8999 by default, 50000 to 149999 for VUNTRIB in segment 25 and
        // 10000 to 79999 in segment 26; a draw of 1234 reaches the workbook as 1234 and the other
        // formats as "1234,00".
        if (campo.nome == QLatin1String("VUNTRIB") && estado.segmento == QLatin1String("25")) {
            de = 50000;
            ate = 150000;
        } else if (campo.nome == QLatin1String("VUNTRIB") && estado.segmento == QLatin1String("26")) {
            de = 10000;
            ate = 80000;
        }
        const qint64 v = sorteio.entre(de, ate);
        return planilha ? QVariant(v) : QVariant(duasDecimais(v));
    }
    if (campo.tipo == FieldType::Integer || campo.tipo == FieldType::LargeInt) {
        const qint64 v = sorteio.entre(500, 5000);
        // 500 to 4999, zero-filled to four, so 500 becomes "0500" in XML and text.
        return planilha ? QVariant(v) : QVariant(zeros(v, 4));
    }
    if (campo.tipo == FieldType::Date) {
        const QDate d = estado.hoje.addDays(-sorteio.entre(10, 180));
        return planilha ? QVariant(d) : QVariant(dataIso(d));
    }
    if (campo.tipo == FieldType::DateTime) {
        // A moment on one of the same days back, never midnight (a workbook cell at midnight reads as a date
        // alone), written as the importers read a date and time.
        const QDate d = estado.hoje.addDays(-sorteio.entre(10, 180));
        // Seconds run from 1 to 86399, so the time is never 00:00:00.
        const QDateTime momento(d, QTime(0, 0).addSecs(int(sorteio.entre(1, 24 * 60 * 60))));
        return planilha ? QVariant(momento) : QVariant(FormatoBR::dateTime(momento));
    }
    // The workbook gets an invalid QVariant, which PreencheTabelaExemplo leaves unset; the text
    // formats get "".
    return planilha ? QVariant() : QVariant(QString());
}

bool NomeArquivoExemplo(const QString& segmento, const QString& cnpj, int formato, QString& nome, QString* erro) {
    // Both parts go into the file name, so a separator or ".." in either is refused before the
    // name is built.
    for (const QString& parte : {segmento, cnpj})
        if (parte.contains(QLatin1Char('/')) || parte.contains(QLatin1Char('\\')) ||
            parte.contains(QLatin1String(".."))) {
            if (erro)
                *erro = QStringLiteral("O código do segmento ou o CNPJ do declarante contém \"/\", \"\\\" ou \"..\" "
                                       "e não pode fazer parte do nome do arquivo de exemplo: ") +
                        parte;
            return false;
        }
    if (formato < 0 || formato >= LegendasFormato.size()) {
        if (erro)
            *erro = QStringLiteral("Formato de arquivo desconhecido.");
        return false;
    }
    // The legend already begins with a dot, so the name reads "KVT_H_" + segment + "_" + CNPJ +
    // "_Exemplo.xml" and the like.
    nome = QStringLiteral("KVT_H_") + segmento + QLatin1Char('_') + cnpj + QStringLiteral("_Exemplo") +
           legendaFormato(formato).toLower();
    return true;
}

QStringList LinhasExemploXml(const DeclaranteExemplo& declarante, const QList<CampoExemplo>& campos,
                             ContextoValores& estado, SorteioExemplo& sorteio, int produtos) {
    QStringList l;
    l << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")
      << QStringLiteral("<enviRUDK versao=\"1.00\">") << QStringLiteral("  <dadosDeclarante>")
      << QStringLiteral("    <CNPJ>") + XmlEscape::escaped(declarante.CNPJ) + QStringLiteral("</CNPJ>")
      << QStringLiteral("    <IEST>") + XmlEscape::escaped(declarante.IEST) + QStringLiteral("</IEST>")
      << QStringLiteral("    <xNome>") + XmlEscape::escaped(declarante.XNOME) + QStringLiteral("</xNome>")
      << QStringLiteral("  </dadosDeclarante>") << QStringLiteral("  <listaProdutos>");
    // Products are numbered from 1, and the columns of each product are drawn in the layout's
    // order, so ANOMOD must come before ANOFAB for the two years to agree.
    for (int p = 1; p <= produtos; ++p) {
        l << QStringLiteral("    <produto>");
        for (const CampoExemplo& c : campos)
            l << QStringLiteral("      <") + c.tag + QLatin1Char('>') +
                     XmlEscape::escaped(ValorExemplo(c, p, ExemploXml, estado, sorteio).toString()) +
                     QStringLiteral("</") + c.tag + QLatin1Char('>');
        l << QStringLiteral("    </produto>");
    }
    l << QStringLiteral("  </listaProdutos>") << QStringLiteral("</enviRUDK>");
    return l;
}

QStringList LinhasExemploTxt(const DeclaranteExemplo& declarante, const QList<CampoExemplo>& campos,
                             ContextoValores& estado, SorteioExemplo& sorteio, const QString& dirImportacao,
                             int produtos) {
    QStringList l;
    l << QStringLiteral("Exemplo de leiaute em Arquivo TEXTO (.txt)")
      << QStringLiteral("Este leiaute é disponibilizado como alternativa ao modo de geração em XML, exigido nos "
                        "respectivos Convênios/Protocolos, caso a empresa declarante entenda ser mais adaptável aos "
                        "seus recursos de TI.")
      << QStringLiteral(
             "Aqui os nomes dos campos na tabela de \"Dados do Declarante\", diferentemente da estrutura XML "
             "<dadosDeclarante>...</dadosDeclarante>, devem corresponder à estrutura da tabela receptora, "
             "conforme indicado no leiaute abaixo (Linha Tipo 100).")
      << Replicate(QStringLiteral("-"), 250)
      << QStringLiteral("Segmento selecionado...........................: ") + declarante.DsSegmento
      << QStringLiteral("Formato de nome esperado para o arquivo-fonte..: ") + legendaFormato(ExemploTexto)
      << QStringLiteral("Local para disponibilização....................: ") + QDir::toNativeSeparators(dirImportacao)
      << QString() << QStringLiteral("1ª coluna = Tipo")
      << QStringLiteral("Tipo 100 = Tabela de dados da empresa declarante - titulo  das colunas de cabe") +
             QChar(0xFFFD) + QStringLiteral("alho.")
      << QStringLiteral("     111 = Tabela de dados da empresa declarante - valores das colunas.")
      << QStringLiteral("     200 = Tabela de Orvelim - titulo das colunas de cabecalho.")
      << QStringLiteral("     211 = Tabela de Orvelim - valores das colunas.")
      << QStringLiteral("     299 = Indicador de total de registros de produtos processados.")
      << QStringLiteral("     999 = Indicador de final do arquivo.")
      << QStringLiteral("Certificar da correta correspondencia entre os campos da linha de titulos das colunas com as "
                        "linhas de valores.")
      << QStringLiteral("Requisições de entrada:");
    for (const CampoExemplo& c : campos)
        l << QStringLiteral("  tag ") + PadLeft(c.tag, 20, QLatin1Char('.')) + QStringLiteral(": ") + c.hint +
                 QLatin1Char(' ');
    l << QStringLiteral("Descartar estas instruções ao gerar o arquivo")
      << QStringLiteral("Considerar apenas as linhas seguintes como leiaute proposto para construção do arquivo-texto "
                        "destinado às informações dos Orvelim de Produtos para o segmento selecionado.")
      << QString() << QString()
      << QStringLiteral("EXEMPLO DE LEIAUTE BASEADO EM FORMATO DE COLUNAS DE LARGURA VARIÁVEL E SEPARADOR \"PIPE\" - "
                        "TIPO SPED")
      << QString() << QString() << QStringLiteral("100|XNOME|CNPJ|IEST|")
      << QStringLiteral("111|") + declarante.XNOME + QLatin1Char('|') + declarante.CNPJ + QLatin1Char('|') +
             declarante.IEST + QLatin1Char('|');
    QString titulos = QStringLiteral("200|");
    for (const CampoExemplo& c : campos)
        titulos += c.tag.toUpper() + QLatin1Char('|');
    l << titulos;
    for (int p = 1; p <= produtos; ++p) {
        QString linha = QStringLiteral("211|");
        for (const CampoExemplo& c : campos)
            linha += ValorExemplo(c, p, ExemploTexto, estado, sorteio).toString() + QStringLiteral("| ");
        l << linha;
    }
    // The 299 line repeats the product count written above, and 999 closes the file.
    l << QStringLiteral("299|") + QString::number(produtos) + QLatin1Char('|') << QStringLiteral("999|FIM|");
    return l;
}

bool GravaLinhasExemplo(QIODevice& destino, const QStringList& linhas, QString* erro) {
    for (const QString& linha : linhas) {
        // Each line is encoded as Windows-1252 and ends in CR LF; a short write stops at that line
        // and reports the device's error.
        const QByteArray bytes = toWindows1252(linha) + "\r\n";
        if (destino.write(bytes) != bytes.size()) {
            if (erro)
                *erro = destino.errorString();
            return false;
        }
    }
    return true;
}

bool GravaLinhasExemplo(const QString& arquivo, const QStringList& linhas, QString* erro) {
    QString motivo;
    // The lambda's error text comes back through motivo and reaches erro only on failure.
    const bool ok = SaveFile::write(
        arquivo, [&](QIODevice& d, QString& e) { return GravaLinhasExemplo(d, linhas, &e); }, motivo);
    if (!ok && erro)
        *erro = motivo;
    return ok;
}

bool PreencheTabelaExemplo(Context& ctx, DataSet& tabela, const QList<CampoExemplo>& campos, ContextoValores& estado,
                           SorteioExemplo& sorteio, QString* erro, int produtos) {
    const ControlsBlocker gradeDesligada(tabela);
    // The table is emptied first, so on success it holds exactly `produtos` rows and is left on
    // the first.
    tabela.emptyDataSet();
    for (int p = 1; p <= produtos; ++p) {
        tabela.append();
        for (const CampoExemplo& c : campos) {
            if (!tabela.hasField(c.nome))
                continue;
            const QVariant v = ValorExemplo(c, p, ExemploPlanilha, estado, sorteio);
            // An invalid value or an empty string leaves the field as append made it.
            if (v.isValid() && !(v.typeId() == QMetaType::QString && v.toString().isEmpty()))
                tabela.setValue(c.nome, v);
        }
        QString achados;
        // Each row is checked by RetornaValidaCampo before post; on a finding the pending row is
        // cancelled, rows posted earlier stay, and the findings become the error.
        if (!RetornaValidaCampo(ctx, tabela, QString(), achados)) {
            tabela.cancel();
            if (erro)
                *erro = achados;
            return false;
        }
        if (!tabela.post()) {
            const QString motivo = tabela.lastError();
            tabela.cancel();
            if (erro)
                *erro = motivo;
            return false;
        }
    }
    tabela.first();
    return true;
}

namespace {

// The workbook example: the declarant's sheet of one row and the product sheet.
TResultadoExemplo exemploPlanilha(Context& ctx, const QString& arquivo, const QList<CampoExemplo>& campos,
                                  ContextoValores& estado, SorteioExemplo& sorteio) {
    TResultadoExemplo r;
    r.arquivo = arquivo;
    // Checked before any data is built, so an open workbook of the same name stops the run with
    // only a warning.
    if (IsFileInUse(ctx, arquivo)) {
        pMsgPanel(ctx, QString());
        ctx.usuario().message(PlanilhaEmUso, UserPort::Icon::Warning);
        return r;
    }
    DataSet declarante(QStringLiteral("cdsDeclaranteExemplo"));
    declarante.addField(FieldDef::of("CNPJ", FieldType::String, 14));
    declarante.addField(FieldDef::of("IEST", FieldType::String, 13));
    declarante.addField(FieldDef::of("XNOME", FieldType::String, 80));
    declarante.createDataSet();
    declarante.append();
    declarante.setValue(QStringLiteral("CNPJ"), ctx.ParametrosCadastro.CNPJ);
    declarante.setValue(QStringLiteral("IEST"), ctx.ParametrosCadastro.IEST);
    // The workbook import compares the name with the register's in upper case (the register form types it so; a
    // declarant registered from an XML source may hold lower-case letters).
    declarante.setValue(QStringLiteral("XNOME"), ctx.ParametrosCadastro.XNOME.toUpper());
    declarante.post();

    QString achados;
    if (!PreencheTabelaExemplo(ctx, ctx.dm->cdsDadosTempo, campos, estado, sorteio, &achados)) {
        ctx.usuario().message(achados.isEmpty() ? FalhaExemplo : achados, UserPort::Icon::Warning);
        return r;
    }
    const TResultadoExportacao e =
        ExportaParaExcelFormatadoMultiDataSet(ctx, arquivo, {&declarante, &ctx.dm->cdsDadosTempo});
    if (!e.sucesso) {
        ctx.usuario().message(FalhaExportacao +
                                  (e.mensagem.isEmpty() ? QString() : QStringLiteral("\n\n") + e.mensagem),
                              UserPort::Icon::Error);
        return r;
    }
    r.sucesso = true;
    const QFileInfo info(arquivo);
    // r.sucesso is already true, so declining to open still counts as a generated file; r.abrir
    // carries the answer.
    r.abrir = ctx.usuario().question(QStringLiteral("Arquivo \n") + info.fileName() + QStringLiteral("\n\n") +
                                         QStringLiteral(" gerado com sucesso para a pasta: ") + QStringLiteral("\n") +
                                         QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/')) +
                                         QStringLiteral("\n\n") + QStringLiteral("Deseja abrí-lo agora?"),
                                     QStringLiteral("Arquivo Excel"));
    return r;
}

} // namespace

TResultadoExemplo ExemploArquivoFonte(Context& ctx, int formato, SorteioExemplo& sorteio) {
    TResultadoExemplo r;
    ctx.usuario().message(AvisoInicial, UserPort::Icon::Warning);
    // Without a data module or a located declarant the run ends after the notice, with r unset.
    if (!ctx.dm || !LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes))
        return r;
    if (!CarregaLeiautes(ctx, false, ctx.SegmentoSelecionado.CdCodigoAplicado))
        return r;
    DataSet& tabela = ctx.dm->cdsDadosTempo;
    QString erro;
    if (!PreparaDataSetDados(ctx, tabela, &erro)) {
        if (!erro.isEmpty())
            ctx.usuario().message(erro, UserPort::Icon::Error);
        return r;
    }
    // PreparaDataSetDados may leave the table closed; it is opened here so that the fill can
    // append.
    if (!tabela.isActive())
        tabela.createDataSet();

    struct Fecha {
        DataSet& t;
        // Closes cdsDadosTempo on every return from here on, the workbook path included, once the
        // file is written or refused.
        ~Fecha() {
            if (t.isActive())
                t.close();
        }
    } fecha{tabela};

    QString nome;
    if (!NomeArquivoExemplo(ctx.SegmentoSelecionado.CdCodigo, ctx.ParametrosCadastro.CNPJ, formato, nome, &erro)) {
        ctx.usuario().message(FalhaExemplo + QStringLiteral("\n\n") + erro, UserPort::Icon::Error);
        return r;
    }
    if (!QDir().mkpath(ctx.DirExemplos)) {
        ctx.usuario().message(FalhaExemplo + QStringLiteral("\n\n") + QStringLiteral("A pasta ") +
                                  QDir::toNativeSeparators(ctx.DirExemplos) + QStringLiteral(" não pode ser criada."),
                              UserPort::Icon::Error);
        return r;
    }
    const QString arquivo = ctx.DirExemplos + QLatin1Char('/') + nome;
    // Columns come from the layout in ctx.NodeEstruTab with types from the prepared table, so this
    // follows CarregaLeiautes and PreparaDataSetDados.
    const QList<CampoExemplo> campos = CamposDoExemplo(ctx.NodeEstruTab, tabela);
    ContextoValores estado(ctx.SegmentoSelecionado.CdCodigo, QDate::currentDate());
    if (formato == ExemploPlanilha)
        return exemploPlanilha(ctx, arquivo, campos, estado, sorteio);

    const DeclaranteExemplo declarante{ctx.ParametrosCadastro.CNPJ, ctx.ParametrosCadastro.IEST,
                                       ctx.ParametrosCadastro.XNOME, ctx.SegmentoSelecionado.DsDescricao};
    // Any format other than the workbook and XML that passed NomeArquivoExemplo gets the text
    // lines.
    const QStringList linhas = formato == ExemploXml
                                   ? LinhasExemploXml(declarante, campos, estado, sorteio)
                                   : LinhasExemploTxt(declarante, campos, estado, sorteio, ctx.DirImportacao);
    if (!GravaLinhasExemplo(arquivo, linhas, &erro)) {
        ctx.usuario().message(FalhaExemplo + QStringLiteral("\n\n") + erro, UserPort::Icon::Error);
        return r;
    }
    r.sucesso = true;
    // XML and text are marked to be opened without asking the user.
    r.abrir = true;
    r.arquivo = arquivo;
    return r;
}

TResultadoExemplo ExemploArquivoFonte(Context& ctx, int formato) {
    // A securely seeded draw, so each call yields different values.
    SorteioExemplo sorteio;
    return ExemploArquivoFonte(ctx, formato, sorteio);
}

namespace {

const QString PerguntaTabelasExemplo =
    QStringLiteral("A finalidade desta rotina é criar os 3 tipos de arquivos a título de exemplo para os 3 tipos "
                   "utilizados (XLS,XML,TXT).\n\nDeseja continuar?");
const QString FalhaTabelasExemplo = QStringLiteral("Ocorreu um erro ao tentar salvar as Tabelas de \"Exemplo\"");

// The folder of `arquivo` exists or was made; otherwise why not.
bool garantePastaDe(const QString& arquivo, QString& erro) {
    const QString pasta = QFileInfo(arquivo).absolutePath();
    // mkpath also returns true when the folder already exists.
    if (QDir().mkpath(pasta))
        return true;
    erro = QStringLiteral("A pasta ") + QDir::toNativeSeparators(pasta) + QStringLiteral(" não pode ser criada.");
    return false;
}

} // namespace

TResultadoTabelasExemplo btGerarTabelasExemploClick(Context& ctx) {
    TResultadoTabelasExemplo r;
    r.confirmado =
        ctx.usuario().question(PerguntaTabelasExemplo, QStringLiteral("Gravação da movimentação do período"));
    // Declining, or having no data module, returns with sucesso false and no message.
    if (!r.confirmado || !ctx.dm)
        return r;
    DataSet& dados = ctx.dm->cdsDados;
    // The text writer refuses an empty table; the other two files then would not make a set either.
    if (!dados.isActive() || dados.isEmpty()) {
        r.mensagem = QStringLiteral("Tabela de Orvelim vazioa\n");
        return r;
    }
    const TParametros& p = ctx.Parametros;
    // All three names must be set before anything is written, so a missing one leaves no partial
    // set.
    if (p.TabelasCargaExemplo_xml.isEmpty() || p.TabelasCargaExemplo_txt.isEmpty() ||
        p.TabelasCargaExemplo_xlsx.isEmpty()) {
        r.mensagem = FalhaTabelasExemplo + QStringLiteral("\n\n") +
                     QStringLiteral("Os nomes dos arquivos de exemplo vêm do arquivo-fonte importado, e nenhum foi "
                                    "escolhido ainda.");
        return r;
    }

    // The XML and the text go through the writers' device forms: example files are written from whatever the table
    // holds, scrambled data included, as they never stand for the user's saved table.
    const auto gravaXml = [&ctx](QIODevice& d, QString* e) { return GravarTabelasParaXml(ctx, d, e); };
    const auto gravaTxt = [&dados, &ctx](QIODevice& d, QString* e) {
        return GravarTabelasParaTxt(ctx, d, dados, ctx.dm->cdsDeclarantes, e);
    };
    const auto gravaPlanilha = [&dados, &ctx](const QString& arquivo, QString* e) {
        // Only the data table is exported, without the declarant's sheet.
        const TResultadoExportacao x = ExportaParaExcelFormatadoMultiDataSet(ctx, arquivo, {&dados});
        *e = x.mensagem;
        return x.sucesso;
    };
    // Written in the order XML, text, workbook; the first failure stops the loop, files written
    // before it stay on disk and r.arquivos lists only those.
    const QList<std::pair<QString, std::function<bool(const QString&, QString*)>>> passos{
        {p.TabelasCargaExemplo_xml, [&](const QString& a, QString* e) { return saveFile(a, gravaXml, e); }},
        {p.TabelasCargaExemplo_txt, [&](const QString& a, QString* e) { return saveFile(a, gravaTxt, e); }},
        {p.TabelasCargaExemplo_xlsx, gravaPlanilha},
    };
    for (const auto& [arquivo, grava] : passos) {
        QString erro;
        // The folder is made before each write; a folder error and a write error both end up in
        // erro.
        if (!garantePastaDe(arquivo, erro) || !grava(arquivo, &erro)) {
            r.mensagem = FalhaTabelasExemplo + (erro.isEmpty() ? QString() : QStringLiteral("\n\n") + erro);
            return r;
        }
        r.arquivos << arquivo;
    }
    r.sucesso = true;
    return r;
}
