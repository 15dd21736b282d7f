#!/usr/bin/env python3
"""Writes a program's manual page (roff) from its --help and --version answers.

    manual.py PROGRAMA RESUMO SAIDA [OUTROS...]

The help texts of the Velmora programs share one shape: "Uso: ..." lines, paragraphs, an
"Opções:" block of "  -x, --opcao ARG  descrição" entries (a long one continues on more
indented lines), then more paragraphs. --version gives the version on its first line and
where the licences are on the next ones. OUTROS are the other programs, for "VEJA TAMBÉM".
"""

import re
import subprocess
import sys


def roff(texto):
    """Text safe in roff: backslashes escaped, no line taken for a request."""
    texto = texto.replace("\\", "\\e")
    return "\\&" + texto if texto[:1] in (".", "'") else texto


def opcao(texto):
    """An option's name and argument, bold names and minus signs."""
    partes = []
    for parte in re.split(r"(, | )", texto):
        if parte.startswith("-"):
            partes.append("\\fB" + parte.replace("-", "\\-") + "\\fR")
        else:
            partes.append(roff(parte))
    return "".join(partes)


def paragrafos(linhas):
    blocos, atual = [], []
    for linha in linhas:
        if linha.strip():
            atual.append(linha.strip())
        elif atual:
            blocos.append(atual)
            atual = []
    if atual:
        blocos.append(atual)
    return blocos


def main():
    programa, resumo, saida = sys.argv[1:4]
    outros = sys.argv[4:]
    ambiente = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
    ajuda = subprocess.run([programa, "--help"], capture_output=True, text=True,
                           check=True, env=ambiente).stdout.splitlines()
    versao = subprocess.run([programa, "--version"], capture_output=True, text=True,
                            check=True, env=ambiente).stdout.splitlines()
    nome = programa.rsplit("/", 1)[-1]

    uso, i = [], 0
    while i < len(ajuda) and ajuda[i].strip():
        uso.append(re.sub(r"^Uso: ", "", ajuda[i]).strip())
        i += 1
    if not uso:
        sys.exit(f"{nome}: --help não começa por 'Uso:'")
    try:
        inicio_opcoes = ajuda.index("Opções:")
    except ValueError:
        sys.exit(f"{nome}: --help sem 'Opções:'")
    descricao = paragrafos(ajuda[i:inicio_opcoes])

    opcoes, j = [], inicio_opcoes + 1
    while j < len(ajuda) and ajuda[j].startswith("  "):
        linha = ajuda[j]
        if re.match(r"^  -", linha):
            nome_opcao, _, texto = linha.strip().partition("  ")
            opcoes.append([nome_opcao.strip(), [texto.strip()] if texto.strip() else []])
        elif opcoes:
            opcoes[-1][1].append(linha.strip())
        j += 1
    observacoes = paragrafos(ajuda[j:])

    s = [f'.TH {nome.upper()} 1 "" "{roff(versao[0])}" "Comandos do Velmora"',
         # Portuguese text, English hyphenation patterns: no hyphenation at all.
         ".nh", ".SH NOME", f"{roff(nome)} \\- {roff(resumo)}", ".SH SINOPSE"]
    for k, u in enumerate(uso):
        if k:
            s.append(".br")
        comando, _, resto = u.partition(" ")
        s.append(f"\\fB{roff(comando)}\\fR {opcao(resto)}".rstrip())
    s.append(".SH DESCRIÇÃO")
    for bloco in descricao:
        s += [".PP"] + [roff(linha) for linha in bloco]
    s.append(".SH OPÇÕES")
    for nome_opcao, texto in opcoes:
        s += [".TP", opcao(nome_opcao)] + [roff(linha) for linha in texto]
    if observacoes:
        s.append(".SH OBSERVAÇÕES")
        for bloco in observacoes:
            s += [".PP"] + [roff(linha) for linha in bloco]
    if len(versao) > 1:
        s += [".SH LICENÇAS", ".PP"] + [roff(linha) for linha in versao[1:] if linha.strip()]
    if outros:
        s += [".SH VEJA TAMBÉM", ",\n".join(f"\\fB{roff(o)}\\fR(1)" for o in outros)]
    with open(saida, "w", encoding="utf-8") as f:
        f.write("\n".join(s) + "\n")


if __name__ == "__main__":
    main()
