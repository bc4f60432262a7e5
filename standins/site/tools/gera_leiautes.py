#!/usr/bin/python3
"""Writes empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml, the layout catalog of the product folder.

The catalog is kept as this table so that the three layouts stay consistent with each other (same column
definitions where a column recurs). Run it from any folder after changing a column:

    /usr/bin/python3 standins/site/tools/gera_leiautes.py
"""

import os
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "..", "empresas", "sistemas", "orvelim", "files", "kvt_qz_leiautes.xml")

# Order in which a column's properties are written.
PROPS = [
    "tipo", "tamanhosPossiveis", "descCampo", "mascaraEdit", "somenteLeitura", "campoInvisivel", "displayWith",
    "tamanhoVisibilidade", "hint", "ocorrencia", "ocorrencias", "funcaoNome", "valoresPossiveis", "charCase",
    "somenteDigitos", "somenteLetras", "dominio",
]

SEGMENTOS = [
    "01 - Bebidas alcoólicas, exceto cerveja e chope",
    "02 - Cervejas, chopes, refrigerantes, águas e outras bebidas",
    "03 - Cigarros e outros produtos derivados do fumo",
    "04 - Cimentos",
    "10 - Materiais de construção e congêneres",
    "#12 - Lâmpadas, reatores e starter (segmento encerrado)",
    "14 - Produtos alimentícios",
    "17 - Artigos de papelaria",
    "20 - Produtos eletrônicos, eletroeletrônicos e eletrodomésticos",
    "23 - Rações para animais domésticos",
    "25 - Veículos automotores novos",
    "26 - Veículos novos de duas e três rodas motorizados",
]

# Key field and index fields per raw segment code.
CHAVES = {
    "01": ("CPROD", "CPROD"),
    "02": ("CPROD", "CPROD"),
    "03": ("CPROD", "CPROD"),
    "04": ("CPROD", "CPROD;DT_NF"),
    "10": ("CPROD", "CPROD"),
    "14": ("CPROD", "CPROD"),
    "17": ("CPROD", "CPROD"),
    "20": ("CPROD", "CPROD"),
    "23": ("CPROD", "CPROD"),
    "25": ("CPROD", "VA_AC;CPROD"),
    "26": ("CPROD", "VA_AC;CPROD"),
}

LIVRE = ""  # an empty dominio: the tag-check report then prints its "free text" line

COL = {}

COL["va_ac"] = dict(
    tipo="C", tamanhosPossiveis="2", descCampo="Tipo: veículo automotor ou acessório", mascaraEdit=">LL;1;_",
    somenteLeitura="N", campoInvisivel="N", displayWith="6", tamanhoVisibilidade="6",
    hint="Informar VA para veículo automotor ou AC para acessório, peça ou opcional vendido em separado",
    ocorrencia="1-1", ocorrencias="1-1", valoresPossiveis="VA;AC", charCase="U", somenteLetras="S",
    dominio="VA = Veículo automotor; AC = Acessório")
COL["cProd"] = dict(
    tipo="CN", tamanhosPossiveis="1-60", descCampo="Código do produto", somenteLeitura="N", campoInvisivel="N",
    displayWith="20", tamanhoVisibilidade="20",
    hint="Código do produto adotado pelo declarante, o mesmo informado nas notas fiscais de saída",
    ocorrencia="1-1", ocorrencias="1-1", charCase="U", dominio="Alfanumérico, até 60 caracteres")
COL["xProd"] = dict(
    tipo="C", tamanhosPossiveis="1-120", descCampo="Descrição do produto", somenteLeitura="N",
    campoInvisivel="N", displayWith="50", tamanhoVisibilidade="60",
    hint="Descrição do produto tal como consta na nota fiscal (marca, modelo, tipo, volume ou peso)",
    ocorrencia="1-1", ocorrencias="1-1", charCase="N", dominio=LIVRE)
COL["pot"] = dict(
    tipo="I", tamanhosPossiveis="1-4", descCampo="Potência do motor (cv)", displayWith="8",
    tamanhoVisibilidade="8", hint="Potência do motor em cavalos-vapor, somente dígitos; vazio para acessório",
    ocorrencia="1-1", ocorrencias="1-1", somenteDigitos="S", dominio="Inteiro (ex.: 0120)")
COL["cilin"] = dict(
    tipo="I", tamanhosPossiveis="1-4", descCampo="Cilindrada (cm³)", displayWith="8", tamanhoVisibilidade="8",
    hint="Cilindrada do motor em centímetros cúbicos, somente dígitos; vazio para acessório",
    ocorrencia="1-1", ocorrencias="1-1", somenteDigitos="S", dominio="Inteiro (ex.: 1600)")
COL["tpComb"] = dict(
    tipo="N", tamanhosPossiveis="1,2", descCampo="Tipo de combustível", displayWith="6", tamanhoVisibilidade="6",
    hint="Código do combustível do veículo conforme a tabela publicada nos parâmetros da versão",
    ocorrencia="1-1", ocorrencias="1-1", somenteDigitos="S", dominio="{01,02,...,27}")
COL["anoMod"] = dict(
    tipo="N", tamanhosPossiveis="4", descCampo="Ano-modelo", mascaraEdit="9999;1;_", displayWith="8",
    tamanhoVisibilidade="8", hint="Ano-modelo do veículo com 4 dígitos", ocorrencia="1-1", ocorrencias="1-1",
    somenteDigitos="S", dominio="AAAA (2000 até o ano corrente + 3)")
COL["anoFab"] = dict(
    tipo="N", tamanhosPossiveis="4", descCampo="Ano de fabricação", mascaraEdit="9999;1;_", displayWith="8",
    tamanhoVisibilidade="8", hint="Ano de fabricação do veículo com 4 dígitos", ocorrencia="1-1",
    ocorrencias="1-1", somenteDigitos="S", dominio="AAAA (2000 até o ano corrente + 5)")
COL["NCM"] = dict(
    tipo="N", tamanhosPossiveis="8", descCampo="Código NCM", mascaraEdit="9999.99.99;0;_", somenteLeitura="N",
    campoInvisivel="N", displayWith="12", tamanhoVisibilidade="12",
    hint="Nomenclatura Comum do Mercosul do produto, 8 dígitos, formatado ou não",
    ocorrencia="1-1", ocorrencias="1-1", somenteDigitos="S", dominio="99999999 ou 9999.99.99")
COL["CEST"] = dict(
    tipo="N", tamanhosPossiveis="7,9", descCampo="Código CEST", mascaraEdit="99.999.99;0;_", somenteLeitura="N",
    campoInvisivel="N", displayWith="11", tamanhoVisibilidade="11",
    hint="Código Especificador da Substituição Tributária do produto, 7 dígitos, formatado ou não",
    ocorrencia="1-1", ocorrencias="1-1", dominio="9999999 ou 99.999.99")
COL["cEAN"] = dict(
    tipo="N", tamanhosPossiveis="8,12,13,14", descCampo="GTIN do produto", displayWith="15",
    tamanhoVisibilidade="15", hint="Código de barras GTIN da unidade comercial; vazio quando o produto não tem",
    ocorrencia="0-1", ocorrencias="0-1", somenteDigitos="S", dominio="GTIN-8, GTIN-12, GTIN-13 ou GTIN-14")
COL["cEANTrib"] = dict(
    tipo="N", tamanhosPossiveis="8,12,13,14", descCampo="GTIN da unidade tributável", displayWith="15",
    tamanhoVisibilidade="15", hint="Código de barras GTIN da unidade tributável; vazio quando o produto não tem",
    ocorrencia="0-1", ocorrencias="0-1", somenteDigitos="S", dominio="GTIN-8, GTIN-12, GTIN-13 ou GTIN-14")
COL["uCOM"] = dict(
    tipo="C", tamanhosPossiveis="1-6", descCampo="Unidade comercial", displayWith="6", tamanhoVisibilidade="6",
    hint="Unidade de comercialização do produto (UN, CX, PCT, FD, LT, KG)", ocorrencia="1-1",
    ocorrencias="1-1", charCase="U", somenteLetras="S", dominio="Ex.: UN, CX, PCT, FD, LT, KG")
COL["uTrib"] = dict(
    tipo="C", tamanhosPossiveis="1-6", descCampo="Unidade tributável", displayWith="6", tamanhoVisibilidade="6",
    hint="Unidade a que se refere o preço informado (UN, LT, KG, M2, SC)", ocorrencia="1-1", ocorrencias="1-1",
    charCase="U", somenteLetras="S", dominio="Ex.: UN, LT, KG, M2, SC")
COL["vUnTrib"] = dict(
    tipo="F", descCampo="Preço ao consumidor final", displayWith="14", tamanhoVisibilidade="14",
    hint="Preço unitário de venda a consumidor final praticado na unidade tributável, sem separador de milhares",
    ocorrencia="1-1", ocorrencias="1-1", dominio="Decimal 99999999999,9999 (até 4 casas decimais)")
COL["cUF"] = dict(
    tipo="C", tamanhosPossiveis="2", descCampo="UF de vigência do preço", mascaraEdit=">LL;1;_",
    somenteLeitura="S", campoInvisivel="S", displayWith="4", tamanhoVisibilidade="4",
    hint="Sigla da unidade da federação em que o preço é praticado", ocorrencia="1-1", ocorrencias="1-1",
    funcaoNome="TestaUF", valoresPossiveis="QZ", charCase="U", somenteLetras="S", dominio="QZ")
COL["INIC_TAB"] = dict(
    tipo="C", tamanhosPossiveis="10", descCampo="Início de vigência da tabela", mascaraEdit="9999-99-99;1;_",
    somenteLeitura="N", campoInvisivel="N", displayWith="12", tamanhoVisibilidade="12",
    hint="Data a partir da qual os preços desta tabela são praticados", ocorrencia="1-1", ocorrencias="1-1",
    dominio="AAAA-MM-DD")
COL["INIC_TAB_ANTERIOR"] = dict(
    tipo="C", tamanhosPossiveis="10", descCampo="Início de vigência da tabela anterior",
    mascaraEdit="9999-99-99;1;_", somenteLeitura="S", campoInvisivel="N", displayWith="12",
    tamanhoVisibilidade="12",
    hint="Data de início da tabela substituída por esta; 0000-00-00 quando não houver tabela anterior",
    ocorrencia="0-1", ocorrencias="0-1", dominio="AAAA-MM-DD ou 0000-00-00")
# Reference invoice of the price survey (cement layout). The media viewer stops at DT_NF.
COL["DT_NF"] = dict(
    tipo="D", descCampo="Data da nota fiscal de referência", displayWith="12", tamanhoVisibilidade="12",
    hint="Data de emissão da nota fiscal de venda que comprova o preço informado", ocorrencia="1-1",
    ocorrencias="1-1", dominio="AAAA-MM-DD ou DD/MM/AAAA")
COL["CNPJ_EMIT"] = dict(
    tipo="C", tamanhosPossiveis="0-N", descCampo="CNPJ do emitente da nota fiscal", displayWith="18",
    hint="CNPJ do estabelecimento que emitiu a nota fiscal de referência", ocorrencia="0-1", ocorrencias="0-1",
    funcaoNome="TestaCNPJ", dominio="14 caracteres, formatado ou não")
COL["IE_EMIT"] = dict(
    tipo="C", tamanhosPossiveis="0-N", descCampo="Inscrição estadual do emitente", displayWith="16",
    hint="Inscrição estadual do emitente da nota fiscal de referência", ocorrencia="0-1", ocorrencias="0-1",
    funcaoNome="TestaInscQZ", dominio="Somente dígitos")
COL["cepEmit"] = dict(
    tipo="C", tamanhosPossiveis="9", descCampo="CEP do emitente", mascaraEdit="99999-999;1;_", displayWith="10",
    hint="CEP do estabelecimento emitente da nota fiscal de referência", ocorrencia="0-1", ocorrencias="0-1",
    funcaoNome="TestaCEP", dominio="99999-999")
COL["CPF_RESP"] = dict(
    tipo="C", tamanhosPossiveis="0-N", descCampo="CPF do responsável pelas informações", displayWith="14",
    hint="CPF da pessoa responsável pelo levantamento dos preços", ocorrencia="0-1", ocorrencias="0-1",
    funcaoNome="TestaCPF", dominio="11 dígitos")
COL["placaVeic"] = dict(
    tipo="C", tamanhosPossiveis="7", descCampo="Placa do veículo transportador", mascaraEdit=">LLL0A00;0;_",
    displayWith="9", hint="Placa do veículo que transportou a mercadoria da nota fiscal de referência",
    ocorrencia="0-1", ocorrencias="0-1", funcaoNome="TestaPLACA", charCase="U", dominio="AAA9A99 ou AAA9999")
COL["nurvSolic"] = dict(
    tipo="C", tamanhosPossiveis="8", descCampo="Matrícula do servidor solicitante", displayWith="10",
    hint="Matrícula do servidor da KRV que solicitou o levantamento, quando houver", ocorrencia="0-1",
    ocorrencias="0-1", funcaoNome="TestaNURV", somenteDigitos="S", dominio="8 dígitos")

LEIAUTES = {
    "P1": ["cProd", "xProd", "NCM", "CEST", "cEAN", "cEANTrib", "uCOM", "uTrib", "vUnTrib", "cUF", "INIC_TAB",
           "INIC_TAB_ANTERIOR"],
    "P2": ["va_ac", "cProd", "xProd", "pot", "cilin", "tpComb", "anoMod", "anoFab", "NCM", "CEST", "cEAN",
           "cEANTrib", "uCOM", "uTrib", "vUnTrib", "cUF", "INIC_TAB", "INIC_TAB_ANTERIOR"],
    "P3": ["cProd", "xProd", "NCM", "CEST", "cEAN", "uCOM", "uTrib", "vUnTrib", "cUF", "INIC_TAB",
           "INIC_TAB_ANTERIOR", "DT_NF", "CNPJ_EMIT", "IE_EMIT", "cepEmit", "CPF_RESP", "placaVeic", "nurvSolic"],
}

DADOS_DECLARANTE = ["dadosDeclarante", "declarante", "dadosEmpresa"]
NOMES_DECLARANTE = ["xNome", "razaoSocial", "nomeEmpresarial"]
LISTA_PRODUTOS = ["listaProdutos", "produtos", "itens"]


def main():
    out = ['<?xml version="1.0" encoding="ISO-8859-1"?>']
    out.append("<!-- Leiautes das tabelas de preços por segmento - versão 2025.1 -->")
    out.append("<leiautesKvt>")
    out.append("  <segmentos>")
    for n, texto in enumerate(SEGMENTOS, 1):
        out.append("    <seg%02d>%s</seg%02d>" % (n, escape(texto), n))
    out.append("  </segmentos>")
    for codigo, colunas in LEIAUTES.items():
        out.append("  <segmento_%s>" % codigo)
        out.append("    <estruturaTabela>")
        for nome in colunas:
            out.append("      <%s>" % nome)
            props = COL[nome]
            for p in PROPS:
                if props.get(p):
                    out.append("        <%s>%s</%s>" % (p, escape(props[p]), p))
            out.append("      </%s>" % nome)
        out.append("    </estruturaTabela>")
        out.append("  </segmento_%s>" % codigo)
    for codigo, (chave, index) in CHAVES.items():
        out.append("  <segmento_%s>" % codigo)
        out.append("    <campoChave>%s</campoChave>" % chave)
        out.append("    <campoIndex>%s</campoIndex>" % index)
        out.append("  </segmento_%s>" % codigo)
    for lista, nomes in (("tagNodeDadosDeclarantePossiveis", DADOS_DECLARANTE),
                         ("tagNodeNomesDeclarantePossiveis", NOMES_DECLARANTE),
                         ("tagNodeListaProdutosPossiveis", LISTA_PRODUTOS)):
        out.append("  <%s>" % lista)
        for n, nome in enumerate(nomes, 1):
            out.append("    <tag%d>%s</tag%d>" % (n, nome, n))
        out.append("  </%s>" % lista)
    out.append("</leiautesKvt>")
    with open(TARGET, "wb") as f:
        f.write(("\r\n".join(out) + "\r\n").encode("iso-8859-1"))


if __name__ == "__main__":
    main()
