#!/usr/bin/python3
"""Renders metafiles with LibreOffice (Draw and python3-uno): each FILE is opened in Draw, the
page is made the size of the picture's frame with the picture at its corner, and the page is
written as FILE.png at 96 dots per inch. LibreOffice 7.4 writes a page on white: the drawings
rendered this way cover their whole frame.

Usage: lo-render.py FILE..."""
import os
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def props(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name, p.Value = name, value
        out.append(p)
    return tuple(out)


def connect(pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(150):
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.2)
    sys.exit("lo-render.py: LibreOffice did not answer")


def render(ctx, path):
    smgr = ctx.ServiceManager
    desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)),
                                       "_blank", 0, props(Hidden=True))
    page = doc.DrawPages.getByIndex(0)
    shape = page.getByIndex(0)
    size = shape.Size  # the frame, in hundredths of a millimetre
    page.BorderLeft = page.BorderRight = page.BorderTop = page.BorderBottom = 0
    page.Width, page.Height = size.Width, size.Height
    shape.Position = uno.createUnoStruct("com.sun.star.awt.Point", 0, 0)
    export = smgr.createInstanceWithContext("com.sun.star.drawing.GraphicExportFilter", ctx)
    export.setSourceDocument(page)
    pixels = props(PixelWidth=round(size.Width * 96 / 2540),
                   PixelHeight=round(size.Height * 96 / 2540))
    export.filter(props(URL=uno.systemPathToFileUrl(os.path.abspath(path + ".png")),
                        MediaType="image/png", FilterData=pixels))
    doc.close(True)


def main(paths):
    profile = tempfile.mkdtemp()
    pipe = "lorender%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore",
         "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
         "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ctx = connect(pipe)
        for path in paths:
            render(ctx, path)
        try:
            ctx.ServiceManager.createInstanceWithContext(
                "com.sun.star.frame.Desktop", ctx).terminate()
        except Exception:
            pass  # the bridge closes as LibreOffice quits
        office.wait(timeout=30)
    finally:
        if office.poll() is None:
            office.kill()
        subprocess.run(["rm", "-rf", profile], check=False)


main(sys.argv[1:])
