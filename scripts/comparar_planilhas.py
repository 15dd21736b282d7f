#!/usr/bin/python3
"""Compares every cell of every workbook in two folders: value, type, number format, fill
and bold, plus each sheet's column widths and hidden columns. Used by scripts/windows
--teste to hold the Windows build's results against the Linux build's.

    comparar_planilhas.py PASTA_REFERENCIA PASTA_OUTRA

Prints one line per workbook and every difference; exits 1 when any is found. A cell that
holds the time of processing ("DD/MM/AAAA HH:MM:SS") on both sides may differ."""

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


def comparar(a, b):
    diferencas, celulas, carimbos = [], 0, 0
    wa = openpyxl.load_workbook(a)
    wb = openpyxl.load_workbook(b)
    if wa.sheetnames != wb.sheetnames:
        return [f"abas diferentes: {wa.sheetnames} x {wb.sheetnames}"], 0, 0
    for nome in wa.sheetnames:
        sa, sb = wa[nome], wb[nome]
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
                diferencas.append(f"{nome}!{ca.coordinate}: {da} x {db}")
        dims = lambda s: {k: (round(v.width or 0, 4), bool(v.hidden))
                          for k, v in s.column_dimensions.items()}
        if dims(sa) != dims(sb):
            diferencas.append(f"{nome}: larguras/colunas ocultas {dims(sa)} x {dims(sb)}")
    return diferencas, celulas, carimbos


def main():
    ref, outra = Path(sys.argv[1]), Path(sys.argv[2])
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
        dif, n, carimbos = comparar(ref / nome, outra / nome)
        total += n
        estado = "iguais" if not dif else f"{len(dif)} DIFERENÇA(S)"
        print(f"  {nome}: {n} células {estado}"
              + (f" ({carimbos} carimbo(s) de data e hora)" if carimbos else ""))
        for d in dif[:20]:
            print(f"    {d}")
        falhou = falhou or bool(dif)
    print(f"{len(nomes_a)} planilha(s), {total} células comparadas: "
          + ("HÁ DIFERENÇAS" if falhou else "todas iguais"))
    return 1 if falhou else 0


if __name__ == "__main__":
    sys.exit(main())
