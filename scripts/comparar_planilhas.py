#!/usr/bin/python3
"""Compares every cell of every workbook in two folders: value, type, number format, fill
and bold, plus each sheet's column widths and hidden columns. Used by scripts/windows
--teste to hold the Windows build's results against the Linux build's.

    comparar_planilhas.py [--ocr PLANILHA]... PASTA_REFERENCIA PASTA_OUTRA

Prints one line per workbook and every difference; exits 1 when any is found. A cell that
holds the time of processing ("DD/MM/AAAA HH:MM:SS") on both sides may differ. In a
workbook named with --ocr (a scanned input), the line texts that the report's lines give
(column TEXTO of sheets "Origem" and "Fora do cálculo") may differ too: the OCR reads pixels
with each system's floating point, and a stray mark can come out as a character on one and
not on the other. They are listed, not failed; every other cell, the amounts and dates
among them, must be equal."""

import re
import sys
from pathlib import Path

import openpyxl

CARIMBO = re.compile(r"^\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}$")


def descrever(c):
    fill = c.fill
    cor = fill.fgColor.rgb if fill is not None and fill.fill_type else None
    return (c.value, c.data_type, c.number_format, fill.fill_type if fill else None, cor,
            bool(c.font.b) if c.font else False)


def comparar(a, b, ocr=False):
    diferencas, celulas, carimbos, textos_ocr = [], 0, 0, []
    wa = openpyxl.load_workbook(a)
    wb = openpyxl.load_workbook(b)
    if wa.sheetnames != wb.sheetnames:
        return [f"abas diferentes: {wa.sheetnames} x {wb.sheetnames}"], 0, 0, []
    for nome in wa.sheetnames:
        sa, sb = wa[nome], wb[nome]
        coluna_texto = next((c.column for c in sa[1] if c.value == "TEXTO"), None) \
            if ocr and nome in ("Origem", "Fora do cálculo") else None
        linhas = max(sa.max_row, sb.max_row)
        colunas = max(sa.max_column, sb.max_column)
        for l in range(1, linhas + 1):
            for c in range(1, colunas + 1):
                ca, cb = sa.cell(l, c), sb.cell(l, c)
                celulas += 1
                da, db = descrever(ca), descrever(cb)
                if da == db:
                    continue
                if (isinstance(ca.value, str) and isinstance(cb.value, str)
                        and CARIMBO.match(ca.value) and CARIMBO.match(cb.value)
                        and da[1:] == db[1:]):
                    carimbos += 1
                    continue
                if (c == coluna_texto and l > 1 and isinstance(ca.value, str)
                        and isinstance(cb.value, str) and da[1:] == db[1:]):
                    textos_ocr.append(f"{nome}!{ca.coordinate}: {ca.value!r} x {cb.value!r}")
                    continue
                diferencas.append(f"{nome}!{ca.coordinate}: {da} x {db}")
        dims = lambda s: {k: (round(v.width or 0, 4), bool(v.hidden))
                          for k, v in s.column_dimensions.items()}
        if dims(sa) != dims(sb):
            diferencas.append(f"{nome}: larguras/colunas ocultas {dims(sa)} x {dims(sb)}")
    return diferencas, celulas, carimbos, textos_ocr


def main():
    args, ocr = sys.argv[1:], set()
    while len(args) > 2 and args[0] == "--ocr":
        ocr.add(args[1])
        args = args[2:]
    if len(args) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    ref, outra = Path(args[0]), Path(args[1])
    nomes_a = sorted(p.name for p in ref.glob("*.xlsx"))
    nomes_b = sorted(p.name for p in outra.glob("*.xlsx"))
    falhou = False
    if nomes_a != nomes_b or not nomes_a:
        print(f"planilhas diferentes: {nomes_a} x {nomes_b}")
        falhou = True
    total = 0
    for nome in nomes_a:
        if nome not in nomes_b:
            continue
        dif, n, carimbos, textos_ocr = comparar(ref / nome, outra / nome, nome in ocr)
        total += n
        estado = "iguais" if not dif else f"{len(dif)} DIFERENÇA(S)"
        notas = [f"{carimbos} carimbo(s) de data e hora"] if carimbos else []
        if textos_ocr:
            notas.append(f"{len(textos_ocr)} texto(s) de linha lidos por OCR diferem")
        print(f"  {nome}: {n} células {estado}" + (f" ({'; '.join(notas)})" if notas else ""))
        for d in dif[:20]:
            print(f"    {d}")
        for t in textos_ocr[:20]:
            print(f"    (OCR) {t}")
        falhou = falhou or bool(dif)
    print(f"{len(nomes_a)} planilha(s), {total} células comparadas: "
          + ("HÁ DIFERENÇAS" if falhou else "todas iguais"))
    return 1 if falhou else 0


if __name__ == "__main__":
    sys.exit(main())
