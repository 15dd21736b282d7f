#!/usr/bin/python3
"""Compares two EFD-Reinf folders as reinf writes them (the events and batches of each
month, its summary workbook, the statements and the list of what is not declared). Used by
scripts/windows --teste to hold the Windows build's declaration against the Linux build's.

    comparar_reinf.py PASTA_REFERENCIA PASTA_OUTRA

Both must hold the same files. The events and batches must be equal byte for byte but for
what two generations legitimately write differently: the time of the generation inside each
id ("ID" + 1 + the inscription in 14 digits + AAAAMMDDHHMMSS + the sequence), and in a signed
event the digests and the signature value, which cover that id. The list of what is not
declared must be equal byte for byte, the summary workbooks cell by cell
(comparar_planilhas.py) and the statements' text (pdftotext) but for the day they were
issued. Prints one line per kind of file and every difference; exits 1 when any is found."""

import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from comparar_planilhas import comparar as comparar_planilha  # noqa: E402

# The generation's time inside an id (or a reference to it), between the inscription and
# the sequence.
ID = re.compile(rb'(="#?ID\d{15})\d{14}(\d{5}")')
# What a signature computes over the event, id included.
ASSINADO = re.compile(rb"<(DigestValue|SignatureValue)>[^<]*</\1>")
EMITIDO = re.compile(r"Emitido em \d{2}/\d{2}/\d{4}")


def normalizar_xml(dados):
    dados, ids = ID.subn(rb"\1AAAAMMDDHHMMSS\2", dados)
    dados, assinados = ASSINADO.subn(rb"<\1>...</\1>", dados)
    return dados, ids, assinados


def texto_pdf(caminho):
    r = subprocess.run(["pdftotext", "-layout", str(caminho), "-"], capture_output=True,
                       check=True)
    return EMITIDO.sub("Emitido em DD/MM/AAAA", r.stdout.decode("utf-8"))


def primeira_diferenca(a, b):
    la, lb = a.splitlines(), b.splitlines()
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return f"linha {i + 1}: {x[:160]!r} x {y[:160]!r}"
    return f"{len(la)} x {len(lb)} linhas"


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    ref, outra = Path(sys.argv[1]), Path(sys.argv[2])
    nomes_ref = {p.relative_to(ref) for p in ref.rglob("*") if p.is_file()}
    nomes_outra = {p.relative_to(outra) for p in outra.rglob("*") if p.is_file()}
    diferencas = []
    for n in sorted(nomes_ref - nomes_outra):
        diferencas.append(f"{n}: só na referência")
    for n in sorted(nomes_outra - nomes_ref):
        diferencas.append(f"{n}: só na outra")
    contagem = {"eventos": 0, "lotes": 0, "ids": 0, "assinados": 0, "planilhas": 0,
                "células": 0, "comprovantes": 0, "listas": 0}
    for n in sorted(nomes_ref & nomes_outra):
        a, b = ref / n, outra / n
        if n.suffix == ".xml":
            da, ids, assinados = normalizar_xml(a.read_bytes())
            db, _, _ = normalizar_xml(b.read_bytes())
            contagem["lotes" if n.name.startswith("lote-") else "eventos"] += 1
            contagem["ids"] += ids
            contagem["assinados"] += assinados
            if da != db:
                diferencas.append(f"{n}: {primeira_diferenca(da.decode(), db.decode())}")
        elif n.suffix == ".xlsx":
            difs, celulas, _, _ = comparar_planilha(a, b)
            contagem["planilhas"] += 1
            contagem["células"] += celulas
            diferencas += [f"{n}: {d}" for d in difs]
        elif n.suffix == ".pdf":
            ta, tb = texto_pdf(a), texto_pdf(b)
            contagem["comprovantes"] += 1
            if ta != tb:
                diferencas.append(f"{n}: {primeira_diferenca(ta, tb)}")
        else:
            contagem["listas"] += 1
            if a.read_bytes() != b.read_bytes():
                diferencas.append(f"{n}: {primeira_diferenca(a.read_text(), b.read_text())}")
    c = contagem
    print(f"  {c['eventos']} evento(s) e {c['lotes']} lote(s) ({c['ids']} id(s) e "
          f"{c['assinados']} valor(es) de assinatura além da hora da geração); "
          f"{c['planilhas']} resumo(s) ({c['células']} células); {c['comprovantes']} "
          f"comprovante(s); {c['listas']} lista(s) de não declarados: "
          f"{'iguais' if not diferencas else f'{len(diferencas)} diferença(s)'}")
    for d in diferencas:
        print(f"    {d}")
    return 1 if diferencas else 0


if __name__ == "__main__":
    sys.exit(main())
