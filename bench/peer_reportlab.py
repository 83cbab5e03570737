#!/usr/bin/env python3
"""A drawing-only peer: the same vouchers drawn with ReportLab into one PDF.

    peer_reportlab.py N LAYOUT_JSON OUT_PDF [FONT_DIR]

Reads the stored voucher layout, draws N vouchers two per page with the layout's fixed
texts, the same kind of field values the drawing floor binds (pictures applied), its lines
and a logo picture, with the program's metric-compatible TrueType faces embedded. No
database. Prints "peer_reportlab SECONDS VOUCHERS_PER_SECOND".
"""
import io
import json
import os
import sys
import time

from reportlab.lib.utils import ImageReader
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

LIBERATION = "/usr/share/fonts/truetype/liberation2"


def register_fonts(font_dir):
    garamond = os.path.join(font_dir, "garamond") if font_dir else ""
    faces = {
        ("Arial", False): os.path.join(LIBERATION, "LiberationSans-Regular.ttf"),
        ("Arial", True): os.path.join(LIBERATION, "LiberationSans-Bold.ttf"),
        ("Times New Roman", False): os.path.join(LIBERATION, "LiberationSerif-Regular.ttf"),
        ("Times New Roman", True): os.path.join(LIBERATION, "LiberationSerif-Bold.ttf"),
        ("Draft 13cpi", False): os.path.join(LIBERATION, "LiberationMono-Regular.ttf"),
        ("Draft 13cpi", True): os.path.join(LIBERATION, "LiberationMono-Bold.ttf"),
        ("Garamond", False): os.path.join(garamond, "EBGaramond-Regular.ttf"),
        ("Garamond", True): os.path.join(garamond, "EBGaramond-Bold.ttf"),
    }
    names = {}
    for (face, bold), path in faces.items():
        if not os.path.exists(path):  # without the Garamond files: the serif face
            path = faces[("Times New Roman", bold)]
        name = face.replace(" ", "") + ("-Bold" if bold else "")
        pdfmetrics.registerFont(TTFont(name, path))
        names[(face, bold)] = name
    return names


UNITS = ["", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve", "diez",
         "once", "doce", "trece", "catorce", "quince", "dieciséis", "diecisiete", "dieciocho",
         "diecinueve", "veinte", "veintiuno", "veintidós", "veintitrés", "veinticuatro",
         "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"]
TENS = ["", "", "", "treinta", "cuarenta", "cincuenta", "sesenta", "setenta", "ochenta",
        "noventa"]
HUNDREDS = ["", "ciento", "doscientos", "trescientos", "cuatrocientos", "quinientos",
            "seiscientos", "setecientos", "ochocientos", "novecientos"]


def below_thousand(n):
    if n == 100:
        return "cien"
    h, r = divmod(n, 100)
    out = [HUNDREDS[h]] if h else []
    if r < 30:
        out.append(UNITS[r])
    else:
        t, u = divmod(r, 10)
        out.append(TENS[t] + (" y " + UNITS[u] if u else ""))
    return " ".join(w for w in out if w)


def words(amount):
    pesos = int(amount)
    cents = int(round((amount - pesos) * 100))
    parts = []
    millions, rest = divmod(pesos, 1000000)
    thousands, units = divmod(rest, 1000)
    if millions:
        parts.append("un millón" if millions == 1 else below_thousand(millions) + " millones")
    if thousands:
        parts.append("mil" if thousands == 1 else below_thousand(thousands) + " mil")
    if units:
        parts.append(below_thousand(units))
    text = " ".join(parts) or "cero"
    text += (" de pesos" if millions and not rest else " pesos")
    text += " con %02d/100 M/CTE" % cents
    return text[0].upper() + text[1:]


PAYERS = ["Ferretería La Montaña S.A.S.", "Café Peñalisa Ltda.", "Panadería El Buñuelo S.A.",
          "Droguería San José S.A.S.", "Textiles Cañaveral Ltda.", "Lácteos del Sumapaz S.A.",
          "José Muñoz Peña", "Agroinsumos Álamos S.A.S."]
LEDGER = ["Bancos nacionales - Banco Andino", "Clientes nacionales",
          "Clientes nacionales - grandes superficies", "Deudores varios"]


def amount_of(i):
    return 150000.0 + ((i * 7919) % 9000000) + (i % 100) / 100.0


def grouped(value, decimals):
    return "{:,.{d}f}".format(value, d=decimals)


def picture(pic, value):
    """The pictures the layout uses: sN, nW[b], NW.D[b], d6."""
    if pic.startswith(("s", "S")):
        return str(value)[: int(pic[1:] or 0)]
    if pic.startswith("d"):
        d, m, y = value
        return "%02d.%02d.%04d" % (d, m, y)
    blank = pic.endswith("b")
    body = pic[1:-1] if blank else pic[1:]
    width, _, dec = body.partition(".")
    v = float(value or 0)
    if blank and round(v, int(dec or 0)) == 0:
        return ""
    text = grouped(v, int(dec or 0)) if pic[0] == "N" else "%.*f" % (int(dec or 0), v)
    return text.rjust(int(width))


def values_of(i):
    key = "RC-%06d" % (i + 1)
    amount = amount_of(i)
    w = words(amount)
    cut = w.rfind(" ", 0, 95) if len(w) > 95 else -1
    lines = 3 + i % 3
    v = {
        "EPR:RAZON": "Distribuciones Andinas S.A.S.",
        "EPR:DIRECCION": "Calle 72 No. 10-34, Bogotá D.C.",
        "EPR:TELEFONO": "(601) 345 6789",
        "EPR:NIT": "900.123.456-8",
        "LOC:N_CBTE": key,
        "VLRNET": "$" + grouped(amount, 2),
        "LOC:CBTE_CNT": "RC %d" % (5000 + i),
        "LINMNT1": w if cut < 0 else w[:cut],
        "LINMNT2": "" if cut < 0 else w[cut + 1:],
        "RPT:ANOPAG": "2024",
        "RPT:MESPAG": str(1 + i % 12),
        "RPT:DIAPAG": str(1 + i % 28),
        "RPT:FCHCONSIGNA": (1 + i % 28, 1 + i % 12, 2024),
        "LOC:X": "X" if i % 4 == 0 else "",
        "LOC:BCO_DSC": "Banco Andino",
        "LOC:BCO_DSCT": "Banco del Café",
        "CIGD:CTA_BCO": "110-123456-78",
        "CIGD:CTA_BCOT": "230-987654-32",
        "CIGD:N_CHEQUE": str(4400000 + i),
        "PRO:RAZONSOCIAL": PAYERS[i % len(PAYERS)],
        "PRO:NIT": "%d-%d" % (800000000 + i * 37, i % 10),
        "GLO:USUARIO": "demo",
        "LOC:OBSERVACIONES[1]": "Pago de facturas del mes, consignación en cheque de gerencia",
        "LOC:OBSERVACIONES[2]": "Favor confirmar recibo al área de cartera" if i % 2 == 0 else "",
        "LOC:OBSERVACIONES[3]": "",
    }
    for n in range(1, 8):
        bank = n == 1
        filled = n <= lines
        v["LOC:IMPUTACION[%d]" % n] = ("11100501" if bank else "13050501") if filled else ""
        v["LOC:DSC_IPF[%d]" % n] = LEDGER[0 if bank else 1 + (n + i) % 3] if filled else ""
        v["LOC:VR_CIGH[%d]" % n] = (amount if bank else amount / (lines - 1)) if filled else 0.0
        v["LOC:DB_CR[%d]" % n] = ("DB" if bank else "CR") if filled else ""
        v["LOC:DETALLE[%d]" % n] = (("Consignación " + PAYERS[i % len(PAYERS)]) if bank else
                                    "Factura FV-%d" % (100000 + i * 4 + n)) if filled else ""
    return v


def main():
    if len(sys.argv) < 4:
        sys.stderr.write("uso: peer_reportlab.py N DISEÑO_JSON SALIDA_PDF [CARPETA_FUENTES]\n")
        return 1
    n = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        layout = json.load(f)["reports"]["Report"]
    font_dir = sys.argv[4] if len(sys.argv) > 4 else ""
    fonts = register_fonts(font_dir)

    # The logo: a PNG made here once (no measure pays for it).
    from PIL import Image, ImageDraw
    picture_ = Image.new("RGB", (480, 240), "white")
    pen = ImageDraw.Draw(picture_)
    pen.ellipse((30, 30, 210, 210), fill=(13, 77, 140))
    pen.rectangle((240, 60, 440, 180), fill=(217, 153, 26))
    png = io.BytesIO()
    picture_.save(png, "PNG")
    png.seek(0)
    logo = ImageReader(png)

    paper_h = layout["paper"]["height"]
    body = layout["body"]
    detail = layout["detail"]
    default = layout["defaultFont"]
    pt = 72.0 / 1000.0

    def font_of(c):
        f = c.get("font", {})
        face = f.get("face", default["face"])
        bold = f.get("weight", default.get("weight", 400)) >= 700
        return fonts.get((face, bold), fonts[("Times New Roman", bold)]), f.get("size", default["size"])

    controls = []
    for c in layout["controls"]:
        if c["kind"] in ("text", "field"):
            name, size = font_of(c)
            controls.append((c["kind"], c, name, size))
        elif c["kind"] in ("line", "image"):
            controls.append((c["kind"], c, None, 0))

    start = time.perf_counter()
    cv = canvas.Canvas(sys.argv[3], pagesize=(layout["paper"]["width"] * pt, paper_h * pt))
    for i in range(n):
        slot = i % 2
        if slot == 0 and i > 0:
            cv.showPage()
        ox = body["x"] + detail["x"]
        oy = body["y"] + detail["gap"] + slot * (detail["height"] + detail["gap"])
        v = values_of(i)
        for kind, c, font, size in controls:
            x = (ox + c["x"]) * pt
            top = oy + c["y"]
            if kind == "line":
                cv.setLineWidth(0.5)
                cv.line(x, (paper_h - top) * pt, (ox + c["x"] + c["width"]) * pt,
                        (paper_h - top - c["height"]) * pt)
                continue
            if kind == "image":
                cv.drawImage(logo, x, (paper_h - top - c["height"]) * pt, c["width"] * pt,
                             c["height"] * pt)
                continue
            text = c.get("text", "") if kind == "text" else picture(c.get("picture", "s255"),
                                                                   v.get(c["variable"], ""))
            if not text:
                continue
            cv.setFont(font, size)
            baseline = (paper_h - top) * pt - size * 0.9
            if c.get("justify") == "right" and c["width"] > 0:
                cv.drawRightString(x + c["width"] * pt, baseline, text)
            else:
                cv.drawString(x, baseline, text)
    cv.showPage()
    cv.save()
    secs = time.perf_counter() - start
    print("peer_reportlab %.4f %.1f" % (secs, n / secs if secs > 0 else 0.0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
