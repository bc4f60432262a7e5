#!/usr/bin/python3
"""Writes the three PDF documents of the product folder: the user's manual and the two legal texts that the
program opens for segments 25 and 26. Plain PDF 1.4 with the standard Helvetica font, written by hand so that
no PDF library is needed:

    /usr/bin/python3 standins/site/tools/gera_pdfs.py
"""

import os
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
PRODUTO = os.path.join(HERE, "..", "empresas", "sistemas", "orvelim")

MANUAL = [
    ("h", "KVT-QZ - Tabelas de Preços a Consumidor Final"),
    ("h", "Manual do usuário - versão 01.01.00.08"),
    ("p", ""),
    ("h", "1. Finalidade"),
    ("p", "O programa KVT-QZ recebe as tabelas de preços a consumidor final praticados pelos declarantes de cada "
          "segmento, confere cada valor com o leiaute publicado pela KRV, gera o arquivo de transmissão (mídia) e o "
          "entrega ao programa transmissor PLXKRV, que devolve o recibo de entrega."),
    ("h", "2. Cadastro do declarante"),
    ("p", "Na guia Cadastro informe o CNPJ, a inscrição estadual de substituto tributário (IE-ST), o nome "
          "empresarial e o segmento. A lista de segmentos vem do catálogo de leiautes, baixado a cada abertura do "
          "programa com a internet disponível."),
    ("h", "3. Arquivo-fonte"),
    ("p", "O arquivo-fonte pode ser XML, texto com separador \"|\" ou planilha XLSX. Coloque-o na pasta "
          "Arquivos_Importacao com o nome KVT_<P ou H>_<segmento>_<CNPJ>_<AAAAMMDD>. O exemplo de arquivo-fonte "
          "(botão direito sobre a seta azul, opção 2) mostra as tags e colunas esperadas para o segmento."),
    ("h", "4. Importação e validação"),
    ("p", "Cada valor é conferido com o tipo, o tamanho e a obrigatoriedade definidos no leiaute. As "
          "inconsistências ficam no relatório da pasta Inconsistencias; com inconsistências a tabela não é "
          "gravada e a mídia não pode ser gerada."),
    ("h", "5. Geração e transmissão"),
    ("p", "Com a tabela importada sem inconsistências, gere a mídia. A lista de mídias mostra os arquivos da "
          "pasta Arquivos_XML; selecione os que deseja transmitir e acione a transmissão. O recibo (protocolo) é "
          "gravado no próprio arquivo e a mídia transmitida é arquivada em Midias_Transmitidas."),
    ("h", "6. Atualizações"),
    ("p", "Ao abrir, o programa consulta a versão publicada. Quando houver versão mais nova, a instalação é "
          "oferecida; mantenha sempre a versão atualizada."),
]


def legal(numero, segmento, descricao):
    return [
        ("h", "Texto de referência nº %s" % numero),
        ("h", "Segmento %s - %s" % (segmento, descricao)),
        ("p", ""),
        ("p", "Cópia informativa publicada pela KRV para consulta dos declarantes do segmento %s. Não substitui "
              "a publicação oficial." % segmento),
        ("h", "Cláusula primeira"),
        ("p", "Os estabelecimentos que promovam saídas dos produtos do segmento %s ficam obrigados a informar à "
              "KRV, por meio do programa KVT-QZ, a tabela dos preços praticados a consumidor final." % segmento),
        ("h", "Cláusula segunda"),
        ("p", "A tabela indicará, por produto, o código adotado pelo declarante, a descrição, a classificação "
              "NCM, o código CEST e o preço, e, em se tratando de veículo, a potência, a cilindrada, o tipo de "
              "combustível, o ano-modelo e o ano de fabricação."),
        ("h", "Cláusula terceira"),
        ("p", "A tabela será transmitida até o décimo dia do mês seguinte ao início de sua vigência, e sempre que "
              "houver alteração de preços."),
        ("h", "Cláusula quarta"),
        ("p", "Este texto entra em vigor na data de sua publicação."),
    ]


def pdf_text(s):
    return s.encode("cp1252").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")


def paginas(blocos):
    """Lays out the blocks as lists of (font, size, text) lines, 46 lines a page."""
    linhas = []
    for tipo, texto in blocos:
        if tipo == "h":
            linhas.append(("F2", 12, texto))
        elif not texto:
            linhas.append(("F1", 10, ""))
        else:
            for l in textwrap.wrap(texto, 95):
                linhas.append(("F1", 10, l))
            linhas.append(("F1", 10, ""))
    return [linhas[i:i + 46] for i in range(0, len(linhas), 46)]


def escreve_pdf(caminho, titulo, blocos):
    objs = []  # object bodies, numbered from 1

    def add(body):
        objs.append(body)
        return len(objs)

    catalogo = add(None)
    arvore = add(None)
    f1 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    f2 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    info = add(b"<< /Title (" + pdf_text(titulo) + b") /Producer (KRV) >>")
    folhas = []
    for pagina in paginas(blocos):
        partes = [b"BT", b"50 790 Td", b"14 TL"]
        for fonte, tam, texto in pagina:
            partes.append(b"/%s %d Tf (%s) Tj T*" % (fonte.encode(), tam, pdf_text(texto)))
        partes.append(b"ET")
        stream = b"\n".join(partes)
        conteudo = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        folhas.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources << /Font << "
                          b"/F1 %d 0 R /F2 %d 0 R >> >> /Contents %d 0 R >>" % (arvore, f1, f2, conteudo)))
    objs[catalogo - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % arvore
    objs[arvore - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % n for n in folhas), len(folhas))

    saida = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    posicoes = []
    for n, body in enumerate(objs, 1):
        posicoes.append(len(saida))
        saida += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(saida)
    saida += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for p in posicoes:
        saida += b"%010d 00000 n \n" % p
    saida += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objs) + 1, catalogo, info, xref)
    with open(caminho, "wb") as f:
        f.write(saida)


def main():
    escreve_pdf(os.path.join(PRODUTO, "kvt_qz_manual.pdf"), "KVT-QZ - Manual do usuário", MANUAL)
    escreve_pdf(os.path.join(PRODUTO, "files", "conv_ICMS_199-17.pdf"), "Texto de referência 199/17",
                legal("199/17", "25", "Veículos automotores novos"))
    escreve_pdf(os.path.join(PRODUTO, "files", "conv_ICMS_200-17.pdf"), "Texto de referência 200/17",
                legal("200/17", "26", "Veículos novos de duas e três rodas motorizados"))


if __name__ == "__main__":
    main()
